// A library that is no server: it lacks DllGetClassObject.
extern "C" int TyxNotAServer()
{
    return 0;
}
