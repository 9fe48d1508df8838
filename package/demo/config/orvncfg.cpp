// orvncfg.exe: the configuration service. It reads the server's settings from
// Config\orvnsrv.cfg when it starts; the main server service depends on it.
#include <windows.h>

#include <string>
#include <string_view>

#include "common/service.h"
#include "common/win.h"

namespace {

// Lines of the form key=value count as settings; blank lines and lines
// starting with '#' or ';' are comments.
int countSettings(std::string_view text) {
  int n = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.find('=') != std::string_view::npos) ++n;
  }
  return n;
}

class ConfigService final : public orvn::ServiceProgram {
 public:
  const char* logName() const override { return "orvncfg.log"; }

  bool start(const std::string& dir, std::string& failure) override {
    mutex_ = orvn::openPackageMutex();
    if (!mutex_) {
      failure = "cannot open the package mutex (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    std::string text;
    if (orvn::readFile(dir + "Config\\orvnsrv.cfg", text))
      orvn::serviceLog(dir, logName(),
                       std::to_string(countSettings(text)) + " settings from Config\\orvnsrv.cfg");
    else
      orvn::serviceLog(dir, logName(), "Config\\orvnsrv.cfg missing, built-in defaults in use");
    return true;
  }

  void stop(const std::function<void()>&) override { mutex_.reset(); }

 private:
  orvn::KernelHandle mutex_;
};

}  // namespace

int main() {
  ConfigService service;
  return orvn::runService(service, "orvncfg.exe (TessalyWorks configuration service)");
}
