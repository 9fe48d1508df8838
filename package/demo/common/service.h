// The frame both services of the package share: the service control
// dispatcher, status reports to the service manager and the stop request.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace orvn {

// What one service does. `start` runs once the manager has started the
// process; returning false ends the service at once with `failure` logged
// and the service-specific exit code 1. `stop` runs after a stop request;
// `progress` tells the manager the service is still stopping.
class ServiceProgram {
 public:
  virtual ~ServiceProgram() = default;
  virtual const char* logName() const = 0;  // file name below Logs\ of the installation
  virtual bool start(const std::string& installDir, std::string& failure) = 0;
  virtual void stop(const std::function<void()>& progress) = 0;
};

// Runs `program` as the only service of this process. Returns the process
// exit code: 0 after a normal stop, 1 when the process was not started by the
// service manager.
int runService(ServiceProgram& program, const char* displayName);

// Appends a time-stamped line to the program's log in `installDir`\Logs.
void serviceLog(const std::string& installDir, const char* logName, const std::string& text);

}  // namespace orvn
