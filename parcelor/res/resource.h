// Resource numbers of Parcelor, shared by the code and res/parcelor.rc.
#pragma once

#define IDD_ABOUTBOX            100
#define IDS_ABOUTBOX            101
#define IDD_PARCELOR_DIALOG     102
#define IDR_MAINFRAME           128
#define IDC_FOLDER              1000
#define IDC_BROWSE              1001
#define IDC_ENCRYPTED           1002
#define IDC_PASSWORD            1003
#define IDC_IGNORE_CVS          1004
#define IDC_PASSWORD_LABEL      1005
// The about item of the system menu (a system command: its low four bits
// are free for the system).
#define IDM_ABOUTBOX            0x0010
