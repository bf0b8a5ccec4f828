#pragma once
// The parts of a monitored service's APM metadata (the "metadata" key) that alerts report: the
// service's name, environment and language, and the host's name and platform. Other members of
// the metadata are ignored when it is read.

#include <string>
#include <tuple>

#include "json/record.h"

namespace vantrel::apmalert {

struct MetadataLanguage {
  std::string name;
  static constexpr auto jsonFields() { return std::make_tuple(json::field("name", &MetadataLanguage::name)); }
};

struct MetadataServiceInfo {
  std::string name;
  std::string environment;
  MetadataLanguage language;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &MetadataServiceInfo::name),
                           json::field("environment", &MetadataServiceInfo::environment),
                           json::field("language", &MetadataServiceInfo::language));
  }
};

struct MetadataSystemInfo {
  std::string hostname;
  std::string platform;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("hostname", &MetadataSystemInfo::hostname),
                           json::field("platform", &MetadataSystemInfo::platform));
  }
};

struct ServiceMetadata {
  MetadataServiceInfo service;
  MetadataSystemInfo system;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("service", &ServiceMetadata::service),
                           json::field("system", &ServiceMetadata::system));
  }
};

} // namespace vantrel::apmalert
