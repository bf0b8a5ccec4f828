#include "status/status_file.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "json/decode.h"
#include "json/encode.h"
#include "os_error.h"

namespace vantrel::launcher::status {

Result<void> writeStatusFile(const std::string& path, const AgentStatus& status) {
  const std::string text = json::encodeJson(status) + "\n";
  // One temporary name per writer process: the launcher serialises its own writes.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      ::unlink(temp.c_str());
      return Error("write " + temp + " failed");
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    auto error = osError("rename", temp, errno);
    ::unlink(temp.c_str());
    return error;
  }
  return success();
}

Result<AgentStatus> readStatusFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return osError("open", path, errno);
  std::ostringstream text;
  text << in.rdbuf();
  AgentStatus status;
  if (auto decoded = json::decodeJson(status, text.str()); !decoded) {
    return Error::wrap(path + ": ", decoded.error());
  }
  return status;
}

} // namespace vantrel::launcher::status
