// register: writes or removes the registry entries of the plug-in that the
// .ini file beside this program describes.
#include <string>
#include <vector>

#include "register/registrator.h"

int main(int argc, char** argv)
{
    return WinMain(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)));
}
