// The installation lookup that stands in for the registry of the original
// platform: the only value is "Install_Dir" under the product key, and it
// holds the share directory found on this machine.

#include "platform_internal.h"

#include "qor.h"

#include <cstring>
#include <string>

namespace {

constexpr long kErrorFileNotFound = 2;
constexpr std::size_t kValueBufferSize = 512;
constexpr const char *kValueName = "Install_Dir";

// "SOFTWARE\QOR_Tools\Quorvane\<major>.<minor>\"
std::string product_key() {
  std::string version = QOR_VERSION_STRING;
  std::size_t first = version.find('.');
  std::size_t second = first == std::string::npos ? first : version.find('.', first + 1);
  return "SOFTWARE\\QOR_Tools\\Quorvane\\" + version.substr(0, second) + "\\";
}

bool same_key(std::string a, std::string b) {
  while (!a.empty() && a.back() == '\\')
    a.pop_back();
  while (!b.empty() && b.back() == '\\')
    b.pop_back();
  return strcmp_case(a.c_str(), b.c_str()) == 0;
}

} // namespace

long get_string_from_registry_ex(const char *key, const char *name, char *buffer) {
  if (!buffer)
    return kErrorFileNotFound;
  buffer[0] = '\0';
  if (!key || !name || !same_key(key, product_key()) || strcmp_case(name, kValueName) != 0)
    return kErrorFileNotFound;
  std::string dir = qor_platform::find_share_dir();
  if (dir.empty() || dir.size() >= kValueBufferSize)
    return kErrorFileNotFound;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return 0;
}

long get_string_from_registry(const char *name, char *buffer) {
  return get_string_from_registry_ex(product_key().c_str(), name, buffer);
}

void print_all_reg_vals(void) {
  char buffer[kValueBufferSize];
  if (get_string_from_registry(kValueName, buffer) == 0)
    std::printf("%s\n", kValueName);
}
