// orvnsrv.exe: the main server service. While it runs it keeps the package
// mutex open and the data engine zazizad.dll loaded, which is how the
// installer and the administration tools see that the server is in use.
#include <windows.h>

#include <string>

#include "common/service.h"
#include "common/win.h"
#include "zazizad/zazizad.h"

namespace {

class Server final : public orvn::ServiceProgram {
 public:
  const char* logName() const override { return "orvnsrv.log"; }

  bool start(const std::string& dir, std::string& failure) override {
    mutex_ = orvn::openPackageMutex();
    if (!mutex_) {
      failure = "cannot open the package mutex (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    const std::string ini = dir + "Data\\Main\\zazizad.ini";
    // Seconds the server takes to close its sessions when asked to stop.
    shutdownDelay_ = GetPrivateProfileIntA("Common", "ShutdownDelay", 0, ini.c_str());

    std::string base = "no database";
    ZzdBaseInfo info;
    const std::string data = dir + "Data\\Main\\tsbase.dat";
    const std::string index = dir + "Data\\Main\\tsbase.idx";
    if (zzdCheckBase(data.c_str(), index.c_str(), &info))
      base = "database " + std::to_string(info.recordCount) + " records, " +
             (info.dataOk ? "data ok" : "data DAMAGED") + ", " +
             (info.indexOk ? "index ok" : "index missing or stale");
    orvn::serviceLog(dir, logName(), std::string(zzdVersion()) + ", " + base);
    return true;
  }

  void stop(const std::function<void()>& progress) override {
    for (UINT s = 0; s < shutdownDelay_; ++s) {
      progress();
      Sleep(1000);
    }
    mutex_.reset();
  }

 private:
  orvn::KernelHandle mutex_;
  UINT shutdownDelay_ = 0;
};

}  // namespace

int main() {
  Server server;
  return orvn::runService(server, "orvnsrv.exe (TessalyWorks server)");
}
