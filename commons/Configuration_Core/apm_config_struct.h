/*
 * Describes the APM settings as plain structs, with ApmConfigStruct as the root that holds one
 * section of each kind by value. Each struct's static jsonFields() pairs the JSON keys with
 * pointers to its members, so the mapping is available without an object and is fixed at compile
 * time. A new setting needs both a member and an entry in that tuple. Numbers, flags and strings
 * start as zero, false or empty, which is what a fresh object holds.
 */
#pragma once
// apm-config.json: the settings of the APM modules.

#include <cstdint>
#include <string>
#include <tuple>

#include "json/record.h"

namespace vantrel::config {

using json::field;

struct Agent {
  bool standalone = false;
  static constexpr auto jsonFields() { return std::make_tuple(field("standalone", &Agent::standalone)); }
};

// The wait is a whole number while the modifier may have a fraction; no unit is given for either
// here.
struct Alert {
  std::int64_t wait_time = 0; // the channel manager's wait
  double alert_modifier = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("wait_time", &Alert::wait_time),
                           field("alert_modifier", &Alert::alert_modifier));
  }
};

// The broker list is one string, not a vector, so several brokers have to share that single value.
struct Kafka {
  std::string brokers;
  std::string topic;
  std::string group;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("brokers", &Kafka::brokers), field("topic", &Kafka::topic),
                           field("group", &Kafka::group));
  }
};

// The external Redis server of the channel statistics; the user name is not used.
struct ExternalRedis {
  std::string ip;
  // Text, unlike the numeric port of RedisClientOptions, so it has to be converted before a client
  // can use it.
  std::string port;
  std::int64_t db = 0;
  std::string username;
  std::string password;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("ip", &ExternalRedis::ip), field("port", &ExternalRedis::port),
                           field("db", &ExternalRedis::db), field("username", &ExternalRedis::username),
                           field("password", &ExternalRedis::password));
  }
};

// Six independent strings, all empty by default. No URL is assembled or checked here.
struct Http {
  std::string kelpcode_endpoint;
  std::string kelpcode_api;
  std::string controller_endpoint;
  std::string controller_api;
  std::string transaction_endpoint;
  std::string channel_activation_endpoint;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("kelpcode_endpoint", &Http::kelpcode_endpoint),
                           field("kelpcode_api", &Http::kelpcode_api),
                           field("controller_endpoint", &Http::controller_endpoint),
                           field("controller_api", &Http::controller_api),
                           field("transaction_endpoint", &Http::transaction_endpoint),
                           field("channel_activation_endpoint", &Http::channel_activation_endpoint));
  }
};

struct Zookeeper {
  std::string endpoint;
  static constexpr auto jsonFields() { return std::make_tuple(field("endpoint", &Zookeeper::endpoint)); }
};

struct S3 {
  std::string endpoint;
  std::string bucket;
  std::string key_id;
  std::string secret;
  std::string region;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("endpoint", &S3::endpoint), field("bucket", &S3::bucket),
                           field("key_id", &S3::key_id), field("secret", &S3::secret),
                           field("region", &S3::region));
  }
};

struct ApmConfigStruct {
  config::Agent agent;
  config::Alert alert;
  config::Kafka kafka;
  // The config:: prefix is needed because the member has the same name as its type. Its JSON key
  // is "redis", so a search for the member's name will not find the section in the configuration.
  config::ExternalRedis ExternalRedis;
  config::Http http;
  config::Zookeeper zookeeper;
  config::S3 s3;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        field("agent", &ApmConfigStruct::agent), field("alert", &ApmConfigStruct::alert),
        field("kafka", &ApmConfigStruct::kafka), field("redis", &ApmConfigStruct::ExternalRedis),
        field("http", &ApmConfigStruct::http), field("zookeeper", &ApmConfigStruct::zookeeper),
        field("s3", &ApmConfigStruct::s3));
  }
};

} // namespace vantrel::config
