// Dialog templates of a program's executable, to tell which template a live
// dialog was made from and to convert its pixels back to dialog units.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace robot {

struct DialogTemplate {
  int id = 0;                 // resource id (0 when named)
  std::vector<int> item_ids;  // control ids in template order (low 16 bits)
  SIZE base{};                // dialog base units (pixels per 4 x and 8 y units)
};

class Templates {
public:
  // What the templates tell about a dialog window: those whose control ids
  // are exactly the ids of the window's direct children. The template id is
  // 0 unless exactly one matches; base units are known when all matches agree.
  struct Match {
    int id = 0;
    std::optional<SIZE> base;
  };
  Match match(HWND dialog);

private:
  const std::vector<DialogTemplate>& of_process(DWORD pid);
  std::map<DWORD, std::vector<DialogTemplate>> by_pid_;
  std::map<std::wstring, std::vector<DialogTemplate>> by_image_;
};

// Pixel offset or extent back to dialog units (the inverse of MapDialogRect).
int to_du(int px, int base, int unit);

}  // namespace robot
