// Every page class of the editor, for the tree entries' page lists.
#pragma once

#include "Tools/TYXEditor/pages/data_item_general.h"
#include "Tools/TYXEditor/pages/data_item_geometry.h"
#include "Tools/TYXEditor/pages/data_item_text.h"
#include "Tools/TYXEditor/pages/data_item_user_prop.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_geometry.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_lmf.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_photometry.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_text.h"
#include "Tools/TYXEditor/pages/photometric_obj_general.h"
#include "Tools/TYXEditor/pages/photometric_obj_ivalues.h"
#include "Tools/TYXEditor/pages/photometric_obj_ldc.h"
#include "Tools/TYXEditor/pages/product_text.h"
#include "Tools/TYXEditor/pages/product_user_prop.h"
#include "Tools/TYXEditor/pages/stub_pages.h"
#include "Tools/TYXEditor/pages/user_data_item_general.h"
