// The network computer browser ("EnumDlgBox"): the networks, domains and
// computers of the Windows network as a tree in an owner-drawn list, from
// which the user picks the target computer of a network installation.
#pragma once

#include <windows.h>
#include <winnetwk.h>

struct EnumDlgState;
using EnumHelpCallback = void (*)(EnumDlgState* state);

// Shows the browser and returns its result: 0 a name was accepted into
// `nameOut`; ERROR_CANCELLED (1223) Cancel, or OK with an empty name;
// ERROR_MORE_DATA (234) the name needs more than *nameSize bytes, the size
// it needs is in *nameSize; ERROR_NOT_ENOUGH_MEMORY (8) no memory to start.
// -1 when the dialog could not be shown at all.
int enumComputerDialog(HWND owner, char* nameOut, DWORD* nameSize, EnumHelpCallback help);
// True when the browser ended with a name in `nameOut`.
bool enumSelectComputer(HWND owner, char* nameOut, DWORD* nameSize, EnumHelpCallback help);

// Where the browser reads the network from: the system's network providers
// (WNetOpenEnumA, WNetEnumResourceA, WNetCloseEnum) unless another source is
// plugged in. Tests plug in a network of their own, as the system has none
// under a test machine.
struct NetEnumPort {
  DWORD (*open)(DWORD scope, DWORD type, DWORD usage, NETRESOURCEA* container, HANDLE* handle);
  DWORD (*next)(HANDLE handle, DWORD* count, void* buffer, DWORD* bufferSize);
  DWORD (*close)(HANDLE handle);
};
void enumSetNetworkPort(const NetEnumPort* port);  // nullptr restores the system's

// One item of the list: a network resource and where it sits in the tree.
struct NetNode {
  DWORD state;              // picture 0 to 8: kind and open or closed
  int depth;                // 0 for the top level
  NETRESOURCEA* resource;   // inside one of the enumeration buffers
  int childCount;           // 0 until enumerated (or when there are none)
  NetNode* children;        // sorted by name
};
// The closed picture of a resource of that display type.
DWORD enumClosedState(DWORD displayType);

// Dialog "EnumDlgBox" and its controls; the pictures are bitmaps 500 to 508.
constexpr const wchar_t* kDlgEnum = L"EnumDlgBox";
constexpr int kIdEnumName = 400;
constexpr int kIdEnumList = 401;
constexpr int kIdEnumHelp = 402;
constexpr int kIdEnumListLabel = 403;
constexpr int kEnumFirstImage = 500;
constexpr int kEnumImages = 9;
// Messages the dialog posts to itself: show the top level, insert a node's
// children (wParam the node's list index, lParam the node).
constexpr UINT kEnumShowTop = WM_USER + 100;
constexpr UINT kEnumInsertChildren = WM_USER + 101;
