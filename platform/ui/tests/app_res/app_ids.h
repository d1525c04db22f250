// Numbers of the example application's resources.
#pragma once

#ifndef IDR_MAINFRAME
#define IDR_MAINFRAME 128
#endif
#define IDR_NOTETYPE 129
#define IDR_LISTTYPE 130
#define ID_TEST_COMMAND 32800
#define ID_TEST_TOGGLE 32801
#define ID_TEST_ADD 32802
#define ID_TEST_ADD_ONE 32803
#define ID_TEST_ADD_TWO 32804
