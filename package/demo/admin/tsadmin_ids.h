// Control ids of the administration tool's dialog (shared with tsadmin.rc).
#pragma once

#define IDD_MAIN 100
#define IDC_STATUS 101
#define IDC_REFRESH 102
#define IDC_START_SERVER 103
#define IDC_STOP_SERVER 104
