// robot.exe [--scenario FILE] [--log FILE] [--timeout SECONDS] [--desktop NAME]
//           [--token limited] -- PROGRAM [ARGS...]
// Runs PROGRAM, logs every window of it and of its child processes as JSON
// lines, answers and drives them from the scenario, and exits with PROGRAM's
// exit status or one of its own (see README.md).
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capture.hpp"
#include "json.hpp"
#include "scenario.hpp"
#include "templates.hpp"
#include "win.hpp"

namespace robot {
namespace {

// The robot's own exit statuses, chosen apart from the installer's.
constexpr int kUnanswered = 246;    // a message box no rule or step answers
constexpr int kTimedOut = 247;      // the time-out ran out
constexpr int kActionFailed = 248;  // a scenario action could not be done
constexpr int kStartFailed = 249;   // PROGRAM could not be started
constexpr int kUsage = 250;         // bad command line or scenario

constexpr DWORD kPollMs = 30;
constexpr DWORD kDrivesWaitMs = 15000;

struct Options {
  std::wstring scenario, log, desktop;
  bool limited = false;  // --token limited
  double timeout = 60;
  std::vector<std::wstring> command;
};

class Log {
public:
  explicit Log(const std::wstring& path) {
    if (path.empty()) {
      out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    } else {
      file_ = Handle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      out_ = file_.get();
    }
  }
  bool ok() const { return out_ && out_ != INVALID_HANDLE_VALUE; }
  void write(const Json& line) {
    std::string s = line.dump() + "\n";
    DWORD done = 0;
    WriteFile(out_, s.data(), static_cast<DWORD>(s.size()), &done, nullptr);
  }

private:
  Handle file_;
  HANDLE out_ = nullptr;
};

Json event(const char* name) { return Json(Json::Object{}).set("event", name); }

// Quotes one argument the way CommandLineToArgvW and the C runtime read it.
std::wstring quote_arg(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');  // before the closing quote
  return out + L"\"";
}

bool parse_options(int argc, wchar_t** argv, Options& o, std::string& error) {
  int i = 1;
  for (; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) {
      error = "option " + utf8(a) + " needs a value";
      return false;
    }
    std::wstring v = argv[++i];
    if (a == L"--scenario") o.scenario = v;
    else if (a == L"--log") o.log = v;
    else if (a == L"--desktop") o.desktop = v;
    else if (a == L"--timeout") o.timeout = _wtof(v.c_str());
    else if (a == L"--token") {
      if (v != L"limited") {
        error = "--token knows only \"limited\"";
        return false;
      }
      o.limited = true;
    } else {
      error = "unknown option " + utf8(a);
      return false;
    }
  }
  for (; i < argc; ++i) o.command.push_back(argv[i]);
  if (o.command.empty()) {
    error = "usage: robot.exe [--scenario FILE] [--log FILE] [--timeout SECONDS] "
            "[--desktop NAME] [--token limited] -- PROGRAM [ARGS...]";
    return false;
  }
  if (o.timeout <= 0) {
    error = "--timeout needs a positive number of seconds";
    return false;
  }
  return true;
}

Scenario load_scenario(const std::wstring& path) {
  if (path.empty()) return {};
  Handle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr));
  if (!f) throw ScenarioError("cannot open scenario " + utf8(path));
  std::string text;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got) text.append(buf, got);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  try {
    return Scenario::parse(Json::parse(text));
  } catch (const JsonError& e) {
    throw ScenarioError(e.what());
  }
}

// A window the robot follows from its first visible state to its end.
struct Tracked {
  int number = 0;
  int states = 0;            // states logged so far
  std::string candidate;     // the content seen at the last poll
  std::string logged;        // the content last logged
  bool handled = false;      // a rule or step acted on the logged state
  Snapshot snapshot;         // the logged state
};

class Robot {
public:
  Robot(Options o, Scenario s, Log& log)
      : opt_(std::move(o)), scenario_(std::move(s)), log_(log) {}

  int run() {
    if (!opt_.desktop.empty() && !enter_desktop()) return finish_robot(kStartFailed, "start failed");
    wait_for_drives();
    if (!start()) return finish_robot(kStartFailed, "start failed");
    const DWORD started = GetTickCount();
    const auto limit = static_cast<DWORD>(opt_.timeout * 1000);
    for (;;) {
      bool exited = WaitForSingleObject(process_.get(), kPollMs) == WAIT_OBJECT_0;
      if (int status = poll(); status >= 0) return status;
      if (exited) return finish_program();
      if (GetTickCount() - started >= limit) {
        log_.write(event("timeout").set("seconds", opt_.timeout));
        log_open_windows("timeout");
        return finish_robot(kTimedOut, "timeout");
      }
    }
  }

private:
  Options opt_;
  Scenario scenario_;
  Log& log_;
  Desktop desktop_;
  Handle process_;
  DWORD pid_ = 0;
  Templates templates_;
  std::map<HWND, Tracked> windows_;
  // PROGRAM and every descendant seen so far. The open handles keep their
  // ids from going to other processes (Wine reuses ids of ended processes).
  std::map<DWORD, Handle> known_;
  int next_number_ = 1;

  bool enter_desktop() {
    desktop_.reset(CreateDesktopW(opt_.desktop.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr));
    if (!desktop_ || !SetThreadDesktop(desktop_.get())) {
      log_.write(event("error").set("message", "cannot use desktop " + utf8(opt_.desktop)));
      return false;
    }
    return true;
  }

  // The drive letters of a prefix whose wineserver has just started appear
  // when its mount manager has run, which may be after the first program
  // starts; a program started before that finds no drive at all. A machine
  // the tests stand for has finished booting: wait for it (and say so).
  void wait_for_drives() {
    const DWORD began = GetTickCount();
    while (GetLogicalDrives() == 0 && GetTickCount() - began < kDrivesWaitMs) Sleep(20);
    if (const DWORD waited = GetTickCount() - began; waited >= 20)
      log_.write(event("drives").set("waited_ms", waited).set("found", GetLogicalDrives() != 0));
  }

  bool start() {
    std::wstring line;
    for (const auto& a : opt_.command) line += (line.empty() ? L"" : L" ") + quote_arg(a);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!opt_.desktop.empty()) si.lpDesktop = opt_.desktop.data();
    PROCESS_INFORMATION pi{};
    Handle token;
    if (opt_.limited && !(token = limited_token())) return false;
    const BOOL started =
        token ? CreateProcessAsUserW(token.get(), nullptr, line.data(), nullptr, nullptr, FALSE,
                                     CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)
              : CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &si, &pi);
    if (!started) {
      log_.write(event("error").set("message", "cannot start " + utf8(line) + ": error " +
                                                   std::to_string(GetLastError())));
      return false;
    }
    process_ = Handle(pi.hProcess);
    Handle thread(pi.hThread);
    pid_ = pi.dwProcessId;
    known_.emplace(pid_, open_process(pid_));
    ResumeThread(thread.get());

    Json args{Json::Array{}};
    for (size_t i = 1; i < opt_.command.size(); ++i) args.push(utf8(opt_.command[i]));
    wchar_t desk[256] = L"";
    DWORD n = 0;
    GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desk, sizeof desk,
                              &n);
    log_.write(event("start")
                   .set("program", utf8(opt_.command[0]))
                   .set("args", std::move(args))
                   .set("pid", pid_)
                   .set("desktop", utf8(desk))
                   .set("screen", Json(Json::Array{GetSystemMetrics(SM_CXSCREEN),
                                                   GetSystemMetrics(SM_CYSCREEN)}))
                   .set("timeout", opt_.timeout));
    return true;
  }

  // The unelevated half of the robot's own administrator token, as Windows
  // gives a program that an administrator starts without "Run as
  // administrator" (TokenLinkedToken, made a primary token).
  Handle limited_token() {
    constexpr auto kTokenLinkedToken = static_cast<TOKEN_INFORMATION_CLASS>(19);
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) raw = nullptr;
    Handle own(raw);
    HANDLE linked_raw = nullptr;
    DWORD size = 0;
    if (!own || !GetTokenInformation(own.get(), kTokenLinkedToken, &linked_raw, sizeof linked_raw, &size))
      linked_raw = nullptr;
    Handle linked(linked_raw);
    HANDLE primary = nullptr;
    if (!linked || !DuplicateTokenEx(linked.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                                     TokenPrimary, &primary)) {
      log_.write(event("error").set("message", "no limited token: error " +
                                                   std::to_string(GetLastError())));
      return Handle();
    }
    return Handle(primary);
  }

  // Wine starts these for the whole session from whichever process needs them
  // first; they are not the program's, and ending them would harm later runs.
  static bool wine_service(const wchar_t* exe) {
    static const wchar_t* const names[] = {L"explorer.exe", L"services.exe", L"winedevice.exe",
                                           L"plugplay.exe", L"svchost.exe",  L"rpcss.exe",
                                           L"wineboot.exe", L"winemenubuilder.exe"};
    for (const wchar_t* n : names)
      if (_wcsicmp(exe, n) == 0) return true;
    return false;
  }

  // The running processes whose windows the robot watches: PROGRAM and its
  // descendants (children of processes already known, found repeatedly).
  std::set<DWORD> processes() {
    std::vector<PROCESSENTRY32W> all;
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = snap && Process32FirstW(snap.get(), &e); ok; ok = Process32NextW(snap.get(), &e))
      all.push_back(e);
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& p : all) {
        if (known_.count(p.th32ProcessID) || !known_.count(p.th32ParentProcessID) ||
            wine_service(p.szExeFile))
          continue;
        if (Handle h = open_process(p.th32ProcessID)) {
          known_.emplace(p.th32ProcessID, std::move(h));
          grew = true;
        }
      }
    }
    std::set<DWORD> running;
    for (const auto& [pid, h] : known_)
      if (h && WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT) running.insert(pid);
    return running;
  }

  static Handle open_process(DWORD pid) {
    return Handle(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE,
                              pid));
  }

  // Ends every running descendant of the program.
  void terminate_tree() {
    for (int round = 0; round < 100; ++round) {
      auto running = processes();
      running.erase(pid_);
      if (running.empty()) return;
      for (DWORD pid : running) {
        const Handle& p = known_[pid];
        if (TerminateProcess(p.get(), 1)) WaitForSingleObject(p.get(), 1000);
      }
    }
  }

  struct Visible {
    std::set<DWORD> pids;
    std::vector<HWND> out;
  };
  static BOOL CALLBACK collect_visible(HWND w, LPARAM p) {
    auto& v = *reinterpret_cast<Visible*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (v.pids.count(pid) && IsWindowVisible(w)) v.out.push_back(w);
    return TRUE;
  }
  // Top-level windows of the watched processes, in z-order.
  std::vector<HWND> visible_windows() {
    Visible v{processes(), {}};
    EnumWindows(collect_visible, reinterpret_cast<LPARAM>(&v));
    return v.out;
  }

  Json window_line(const Tracked& t, const std::string& label = {}) {
    Json j = event("window").set("window", t.number).set("state", t.states);
    Json fields = t.snapshot.to_json();
    for (const auto& [k, v] : fields.as_object()) {
      j.set(k, v);
      if (k == "text" && t.snapshot.kind == Kind::MessageBox)
        j.set("icon", message_box_icon(t.snapshot));
    }
    if (!label.empty()) j.set("label", label);
    return j;
  }

  // One look at every window; a status when the run must end now, else -1.
  int poll() {
    std::set<HWND> seen;
    for (HWND w : visible_windows()) {
      seen.insert(w);
      Snapshot snap = capture(w, templates_);
      if (!IsWindow(w) || !IsWindowVisible(w)) continue;
      std::string key = snap.content_key();
      auto [it, fresh] = windows_.try_emplace(w);
      Tracked& t = it->second;
      if (fresh || key != t.candidate) {
        t.candidate = key;  // changed: wait one poll for it to settle
        continue;
      }
      if (key == t.logged) continue;
      if (t.number == 0) t.number = next_number_++;
      ++t.states;
      t.logged = key;
      t.handled = false;
      t.snapshot = std::move(snap);
      log_.write(window_line(t));
      if (int status = offer(t); status >= 0) return status;
    }
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (seen.count(it->first)) {
        ++it;
        continue;
      }
      if (it->second.number) log_.write(event("closed").set("window", it->second.number));
      it = windows_.erase(it);
    }
    return -1;
  }

  // Offers a new window state to the current step, then to the rules.
  int offer(Tracked& t) {
    if (scenario_.next_step < scenario_.steps.size()) {
      Rule& step = scenario_.steps[scenario_.next_step];
      if (step.when.matches(t.snapshot)) {
        std::string by = "step " + std::to_string(scenario_.next_step);
        ++scenario_.next_step;
        if (int status = act(t, step, by); status >= 0) return status;
        return offer_waiting();
      }
    }
    for (size_t i = 0; i < scenario_.rules.size(); ++i) {
      Rule& rule = scenario_.rules[i];
      if (rule.once && rule.fired) continue;
      if (!rule.when.matches(t.snapshot)) continue;
      return act(t, rule, "rule " + std::to_string(i));
    }
    if (t.snapshot.kind == Kind::MessageBox) {
      log_.write(event("unanswered").set("window", t.number));
      return finish_robot(kUnanswered, "unanswered");
    }
    return -1;
  }

  // After a step: the next step may concern a window that is already shown.
  int offer_waiting() {
    for (bool advanced = true; advanced && scenario_.next_step < scenario_.steps.size();) {
      advanced = false;
      for (auto& [w, t] : windows_) {
        if (!t.number || t.handled || t.logged != t.candidate) continue;
        Rule& step = scenario_.steps[scenario_.next_step];
        if (!step.when.matches(t.snapshot)) continue;
        std::string by = "step " + std::to_string(scenario_.next_step);
        ++scenario_.next_step;
        if (int status = act(t, step, by); status >= 0) return status;
        advanced = true;
        break;
      }
    }
    return -1;
  }

  int act(Tracked& t, Rule& rule, const std::string& by) {
    ++rule.fired;
    t.handled = true;
    for (const auto& a : rule.actions) {
      Json line = event("action").set("window", t.number).set("by", by);
      if (!rule.name.empty()) line.set("name", rule.name);
      for (const auto& [k, v] : a.source.as_object()) line.set(k, v);
      try {
        perform(a, t.snapshot);
      } catch (const ScenarioError& e) {
        log_.write(line.set("error", e.what()));
        return finish_robot(kActionFailed, "action failed");
      }
      log_.write(line);
      // Like a user, the next action waits for the program to take this one
      // in (it may enable buttons by posting itself messages).
      settle(t.snapshot.hwnd);
      if (a.type == Action::Type::Log) {
        // The window as it is now, after the actions before this one.
        Tracked now = t;
        now.snapshot = capture(t.snapshot.hwnd, templates_);
        log_.write(window_line(now, a.label));
      }
    }
    return -1;
  }

  // Every window on show as it is now, settled or not, with a label: what
  // the program was showing when the robot gave up on it.
  void log_open_windows(const std::string& label) {
    for (HWND w : visible_windows()) {
      Tracked& t = windows_[w];
      if (t.number == 0) t.number = next_number_++;
      Tracked now = t;
      now.snapshot = capture(w, templates_);
      log_.write(window_line(now, label));
    }
  }

  // Waits until the window looks the same twice in a row (or is gone).
  void settle(HWND w) {
    std::string before;
    for (int i = 0; i < 40 && IsWindow(w); ++i) {
      std::string now = capture(w, templates_).content_key();
      if (i > 0 && now == before) return;
      before = std::move(now);
      Sleep(kPollMs);
    }
  }

  void report_leftovers() {
    for (size_t i = 0; i < scenario_.rules.size(); ++i) {
      const Rule& r = scenario_.rules[i];
      if (r.once && !r.fired) {
        Json line = event("unused").set("rule", static_cast<int>(i));
        if (!r.name.empty()) line.set("name", r.name);
        log_.write(line);
      }
    }
    for (size_t i = scenario_.next_step; i < scenario_.steps.size(); ++i) {
      Json line = event("pending").set("step", static_cast<int>(i));
      if (!scenario_.steps[i].name.empty()) line.set("name", scenario_.steps[i].name);
      log_.write(line);
    }
  }

  void kill_all() {
    if (process_) {
      TerminateProcess(process_.get(), 1);
      WaitForSingleObject(process_.get(), 5000);
    }
    terminate_tree();  // so that a test sees the whole tree gone
  }

  int finish_program() {
    poll();  // windows closed with the program
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    report_leftovers();
    auto left = processes();
    left.erase(pid_);
    Json line = event("exit").set("status", code).set("by", "program");
    if (!left.empty()) {
      Json pids{Json::Array{}};
      for (DWORD p : left) pids.push(p);
      line.set("left_running", std::move(pids));
      terminate_tree();
    }
    log_.write(line);
    return static_cast<int>(code);
  }

  int finish_robot(int status, const char* reason) {
    kill_all();
    report_leftovers();
    log_.write(event("exit").set("status", status).set("by", "robot").set("reason", reason));
    return status;
  }
};

}  // namespace
}  // namespace robot

int wmain(int argc, wchar_t** argv) {
  using namespace robot;
  Options opt;
  std::string error;
  bool ok = parse_options(argc, argv, opt, error);
  Log log(opt.log);
  if (!log.ok()) {
    std::fprintf(stderr, "robot: cannot write the log %s\n", utf8(opt.log).c_str());
    return kUsage;
  }
  Scenario scenario;
  if (ok) {
    try {
      scenario = load_scenario(opt.scenario);
    } catch (const ScenarioError& e) {
      error = std::string("scenario: ") + e.what();
      ok = false;
    }
  }
  if (!ok) {
    std::fprintf(stderr, "robot: %s\n", error.c_str());
    log.write(event("error").set("message", error));
    log.write(event("exit").set("status", kUsage).set("by", "robot").set("reason", "usage"));
    return kUsage;
  }
  return Robot(std::move(opt), std::move(scenario), log).run();
}
