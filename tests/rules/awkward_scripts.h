// Setup scripts that the profile functions read in surprising ways, and the
// names to ask them for: the reader must read each as Windows does. Bytes are
// code page 1251, written as escapes so that no source charset changes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// what labels the case, bytes is the whole script file, and sections and keys are the names to ask
// the profile functions for.
struct AwkwardScript {
  const char* what;
  std::string bytes;
  std::vector<std::string> sections;
  std::vector<std::string> keys;
};

// The names include near-misses of the written ones, with other case, surrounding blanks and
// prefixes, so that both misses and matches are checked.
inline std::vector<AwkwardScript> awkwardScripts() {
  using namespace std::string_literals;
  // The "s" literals keep embedded NUL bytes, because a plain char literal converted to
  // std::string would stop at the first NUL.
  return {
      {"case and duplicates", "[Sec]\r\nKey=1\r\nkey=2\r\nOther=x\r\n[SEC]\r\nOther=3\r\nNew=4\r\n",
       {"Sec", "sec", "SEC", " Sec ", "Se"}, {"Key", "KEY", "Other", "New", " key ", "Ke"}},
      {"blanks around everything",
       "  [ Sec ]  \r\n  Key  =  value with  blanks  \t\r\n\tTab\t=\tx\t\r\nNone =\r\n= lone\r\n",
       {" Sec ", "Sec", "\tSec"}, {"Key", "Tab", "None", ""}},
      {"quotes",
       "[Q]\r\nd=\"quoted\"\r\ns='single'\r\nm=\"mismatch'\r\none=\"\r\ntwo=\"\"\r\ninner=a\"b\"\r\n"
       "lead=\" spaced \"\r\ntriple=\"\"\"\r\nq6=\"abcdef\"\r\n",
       {"Q"}, {"d", "s", "m", "one", "two", "inner", "lead", "triple", "q6"}},
      {"long values and lines",
       "[Long]\r\nv=" + std::string(200, 'v') + "\r\n" + std::string(140, 'k') + "=" + std::string(30, 'w') +
           "\r\nshort=1\r\n",
       {"Long"}, {"v", std::string(140, 'k'), "short"}},
      {"lines without =, comments, empty names",
       "[L]\r\n;comment=1\r\nbare line\r\n=novalue\r\n=second\r\nk=v\r\n  ; spaced comment\r\nk2 = v2\r\n",
       {"L"}, {";comment", "bare line", "k", "k2", ""}},
      {"line ends", "[A]\na=1\r\r\nb=2\rc=3\n\n[B]\rd=4\n[C]\r\ne=5",
       {"A", "B", "C"}, {"a", "b", "c", "d", "e"}},
      {"Cyrillic names",
       "[\xD0\xE0\xE7\xE4\xE5\xEB]\r\n\xCA\xEB\xFE\xF7=\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n\xA8\xE6=1\r\n"
       "\x80\xA1\xAA\xAF\xB2\xBD=2\r\n",
       {"\xD0\xE0\xE7\xE4\xE5\xEB", "\xD0\xC0\xC7\xC4\xC5\xCB", "\xF0\xE0\xE7\xE4\xE5\xEB"},
       {"\xCA\xEB\xFE\xF7", "\xEA\xCB\xDE\xD7", "\xB8\xC6", "\x90\xA2\xBA\xBF\xB3\xBE"}},
      {"section headers",
       "[A]]\r\na=1\r\n[B\r\nb=2\r\n[]\r\nc=3\r\n[C] tail\r\nd=4\r\n[D]x]\r\ne=5\r\n[ E ]\r\nf=6\r\n",
       {"A", "A]", "B", "[B", "C", "D", "D]x", "E", " E ", ""}, {"a", "b", "c", "d", "e", "f", "[B"}},
      {"control characters as blanks",
       "[K]\r\n\x1A\x1C\x1D\x1E\x1Fk1\x1F=\x1Cv1\x1D\r\n\xA0k2\xA0=\xA0v2\xA0\r\n\vk3\f=\fv3\v\r\nk4=\x85v4\x85\r\n",
       {"K"}, {"k1", "k2", "k3", "k4"}},
      {"numbers",
       "[N]\r\na=42\r\nb= -7\r\nc=0x10\r\nd=12abc\r\ne=\r\nf=\"5\"\r\ng=99999999999\r\nh=+3\r\ni=0b101\r\n"
       "j=0o17\r\nk=010\r\nl=x9\r\n",
       {"N"}, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "missing"}},
      {"lines before any section", "k=v\r\n[S]\r\nk=w\r\n", {"S", ""}, {"k"}},
      {"NUL bytes", "[Z]\r\na=b\0c\r\nd\0e=f\r\n[Y\0X]\r\ng=h\r\n"s, {"Z", "Y", "Y\0X"s}, {"a", "d", "d\0e"s, "g"}},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[U]\r\nk=\xD0\x9F\xD1\x80\xD0\xB8\r\nw=\xE2\x82\xAC\xE6\xBC\xA2\r\n",
       {"U"}, {"k", "w"}},
      {"empty file", "", {"S"}, {"k"}},
  };
}

// Buffer sizes to read with: the smallest, around the texts above, and the
// sizes the rules use.
inline const std::vector<std::size_t>& awkwardSizes() {
  // Sizes from 2 up to 10 cut the texts above at every early position; 4096 holds every script
  // whole.
  static const std::vector<std::size_t> sizes = {2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 30, 100, 128, 4096};
  return sizes;
}
