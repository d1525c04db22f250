// Every page class of the editor, for the tree entries' page lists.
#pragma once

#include "Tools/TYXEditor/pages/data_item_general.h"
#include "Tools/TYXEditor/pages/lamp_data_color.h"
#include "Tools/TYXEditor/pages/lamp_data_llmf.h"
#include "Tools/TYXEditor/pages/stub_pages.h"
#include "Tools/TYXEditor/pages/user_data_item_general.h"
