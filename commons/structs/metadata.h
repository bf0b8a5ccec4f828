/*
 * Nested value records that describe where a batch came from, with Metadata at the root. Each
 * lists its key and member pairs in jsonFields(), so the JSON layer can walk from the root through
 * the nested records. Sub-records are held by value: they exist as soon as the parent does, and a
 * type has to be defined above the one that holds it. No field here is marked json::kOmitEmpty,
 * unlike many in metricset.h and span.h. The records check nothing, so filling them sensibly is up
 * to their user.
 */
#pragma once
// APM metadata: the service, host and process that produced a batch.
// Generated layout: one field per JSON key, in the order the records are written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"

namespace vantrel::structs {

// The service's node, not to be confused with NodeInfo, which Kubernetes uses: the key here is
// configured_name, there it is name.
struct Node {
  std::string configured_name;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("configured_name", &Node::configured_name));
  }
};

// Language, Runtime and MetadataFramework have the same two members but are separate types, so
// assigning one to another by mistake does not compile.
struct Language {
  std::string name;
  std::string version;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &Language::name), json::field("version", &Language::version));
  }
};

struct Runtime {
  std::string name;
  std::string version;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &Runtime::name), json::field("version", &Runtime::version));
  }
};

struct MetadataFramework {
  std::string name;
  std::string version;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &MetadataFramework::name),
                           json::field("version", &MetadataFramework::version));
  }
};

// SpanAgent in span.h has the same members but marks version and ephemeral_id with kOmitEmpty. The
// two are not interchangeable, neither as types nor in the keys they may leave out.
struct Agent {
  std::string name;
  std::string version;
  std::string ephemeral_id;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &Agent::name), json::field("version", &Agent::version),
                           json::field("ephemeral_id", &Agent::ephemeral_id));
  }
};

// The key "name" occurs at several depths, as in service.name, service.language.name and
// service.agent.name, so a lookup needs the whole path.
struct MetadataService {
  std::string name;
  structs::Node node;
  std::string version;
  std::string environment;
  structs::Language language;
  structs::Runtime runtime;
  structs::MetadataFramework framework;
  structs::Agent agent;

  // The tuple fixes the order of the keys, not the declarations above. The two agree here, and
  // keeping them so makes a forgotten member easy to spot.
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("name", &MetadataService::name), json::field("node", &MetadataService::node),
        json::field("version", &MetadataService::version),
        json::field("environment", &MetadataService::environment),
        json::field("language", &MetadataService::language),
        json::field("runtime", &MetadataService::runtime),
        json::field("framework", &MetadataService::framework), json::field("agent", &MetadataService::agent));
  }
};

struct User {
  std::string domain;
  std::string id;
  std::string username;
  std::string email;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("domain", &User::domain), json::field("id", &User::id),
                           json::field("username", &User::username), json::field("email", &User::email));
  }
};

// A record with a single member still nests as an object, so further keys can be added later
// without changing the shape of system.container.
struct Container {
  std::string id;

  static constexpr auto jsonFields() { return std::make_tuple(json::field("id", &Container::id)); }
};

struct Pod {
  std::string uid;
  std::string name;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("uid", &Pod::uid), json::field("name", &Pod::name));
  }
};

struct NodeInfo {
  std::string name;

  static constexpr auto jsonFields() { return std::make_tuple(json::field("name", &NodeInfo::name)); }
};

struct Kubernetes {
  // Capitalised because namespace is a C++ keyword. The JSON key is given separately below and
  // stays lower case.
  std::string Namespace;
  structs::Pod pod;
  structs::NodeInfo node;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("namespace", &Kubernetes::Namespace),
                           json::field("pod", &Kubernetes::pod), json::field("node", &Kubernetes::node));
  }
};

// Keeps three host names side by side. Nothing here chooses between them or copies one into
// another, so the code that needs a single name has to decide the order and handle empty ones.
struct System {
  std::string hostname;
  std::string configured_hostname;
  std::string detected_hostname;
  std::string architecture;
  std::string ip;
  std::string platform;
  structs::Container container;
  structs::Kubernetes kubernetes;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("hostname", &System::hostname),
                           json::field("configured_hostname", &System::configured_hostname),
                           json::field("detected_hostname", &System::detected_hostname),
                           json::field("architecture", &System::architecture), json::field("ip", &System::ip),
                           json::field("platform", &System::platform),
                           json::field("container", &System::container),
                           json::field("kubernetes", &System::kubernetes));
  }
};

struct Process {
  // A plain integer member has no value of its own until set, hence the initialiser. 0 therefore
  // also stands for a number that was not filled in.
  std::int64_t pid = 0;
  std::int64_t ppid = 0;
  std::string title;
  // One element per argument, in order, so an argument with spaces in it stays whole, which a
  // single joined string could not show.
  std::vector<std::string> argv;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("pid", &Process::pid), json::field("ppid", &Process::ppid),
                           json::field("title", &Process::title), json::field("argv", &Process::argv));
  }
};

// Three fixed keys with fixed types, unlike the open tags maps in metricset.h and span.h. A label
// under another name has no member to hold it.
struct Labels {
  // Takes any JSON value and starts as null, whereas tag1 starts as "" and tag2 as 0. Code that
  // reads it has to check the JSON type before converting.
  nlohmann::json tag0;
  std::string tag1;
  std::int64_t tag2 = 0;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("tag0", &Labels::tag0), json::field("tag1", &Labels::tag1),
                           json::field("tag2", &Labels::tag2));
  }
};

// Same shape as Instance and Project; the separate types keep a project from being stored where an
// account belongs.
struct Account {
  std::string id;
  std::string name;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &Account::id), json::field("name", &Account::name));
  }
};

struct Instance {
  std::string id;
  std::string name;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &Instance::id), json::field("name", &Instance::name));
  }
};

struct Machine {
  std::string type;

  static constexpr auto jsonFields() { return std::make_tuple(json::field("type", &Machine::type)); }
};

struct Project {
  std::string id;
  std::string name;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &Project::id), json::field("name", &Project::name));
  }
};

// Both Metadata and Cloud have a key "service", but this type has only a name, while the one under
// Metadata is the much larger MetadataService.
struct CloudService {
  std::string name;

  static constexpr auto jsonFields() { return std::make_tuple(json::field("name", &CloudService::name)); }
};

// Not optional: with no cloud data the record is still present with blank texts, so test a member
// such as provider for emptiness rather than looking for a missing object.
struct Cloud {
  structs::Account account;
  std::string availability_zone;
  structs::Instance instance;
  structs::Machine machine;
  structs::Project project;
  std::string provider;
  std::string region;
  structs::CloudService service;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("account", &Cloud::account),
                           json::field("availability_zone", &Cloud::availability_zone),
                           json::field("instance", &Cloud::instance), json::field("machine", &Cloud::machine),
                           json::field("project", &Cloud::project), json::field("provider", &Cloud::provider),
                           json::field("region", &Cloud::region), json::field("service", &Cloud::service));
  }
};

// A default-built Metadata is complete but blank: texts empty, numbers 0, labels.tag0 null.
// Copying it copies the whole tree of strings and vectors.
struct Metadata {
  structs::MetadataService service;
  structs::User user;
  structs::System system;
  structs::Process process;
  structs::Labels labels;
  structs::Cloud cloud;

  // Only the top level is listed here. Deeper keys come from each sub-record's own list, so a key
  // added to Pod appears under system.kubernetes.pod without an edit here.
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("service", &Metadata::service), json::field("user", &Metadata::user),
                           json::field("system", &Metadata::system),
                           json::field("process", &Metadata::process),
                           json::field("labels", &Metadata::labels), json::field("cloud", &Metadata::cloud));
  }
};

} // namespace vantrel::structs
