// Every page class of the editor, for the tree entries' page lists.
#pragma once

#include "Tools/TYXEditor/pages/data_item_general.h"
#include "Tools/TYXEditor/pages/data_item_text.h"
#include "Tools/TYXEditor/pages/data_item_user_prop.h"
#include "Tools/TYXEditor/pages/lamp_data_color.h"
#include "Tools/TYXEditor/pages/lamp_data_general.h"
#include "Tools/TYXEditor/pages/lamp_data_llmf.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_text.h"
#include "Tools/TYXEditor/pages/product_text.h"
#include "Tools/TYXEditor/pages/product_user_prop.h"
#include "Tools/TYXEditor/pages/stub_pages.h"
#include "Tools/TYXEditor/pages/user_data_item_general.h"
