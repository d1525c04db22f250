// Every page class of the editor, for the tree entries' page lists.
#pragma once

#include "Tools/TYXEditor/pages/data_item_general.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_geometry.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_photometry.h"
#include "Tools/TYXEditor/pages/photometric_obj_general.h"
#include "Tools/TYXEditor/pages/stub_pages.h"
#include "Tools/TYXEditor/pages/user_data_item_general.h"
