/*
 * Holds a decoded error message as a tree of plain value structs rooted in ErrorDetail. Each
 * struct lists its JSON keys and member pointers in jsonFields, and decoding follows these tables
 * down the tree. A key missing from the message is no error and leaves the member at its default,
 * so empty text, 0 and false can also mean "not sent". Changing a member's type changes which
 * messages are accepted.
 */
#pragma once
// The error record of a failed transaction as the application agents' collector publishes it on
// "FailedTransactionAlert". Only "parent_id", the exception and the response status are used; the
// other members are declared so that a member of the wrong JSON type rejects the whole message
// (decodeErrorDetail), as the publisher's own schema would.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "util/error.h"

namespace vantrel::apmalert {

using TextMap = std::map<std::string, std::string>;

// One stack frame, used for both exception and log traces, so a wrong type in either place rejects
// the message.
struct ErrorFrame {
  std::string classname;
  std::string abs_path;
  std::string filename;
  std::string function;
  // Text values only: a frame with {"vars": {"n": 1}} fails the whole message.
  TextMap vars;
  std::vector<std::string> pre_context;
  std::string context_line;
  bool library_frame = false;
  // A JSON integer: 42 is taken, "42" in quotes is refused.
  std::int64_t lineno = 0;
  std::string module;
  std::int64_t colno = 0;
  std::vector<std::string> post_context;

  // Ties each key to its member. A member left out here would stay at its default and its type
  // would go unchecked, so a new field needs an entry in this table as well as its declaration.
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("classname", &ErrorFrame::classname), json::field("abs_path", &ErrorFrame::abs_path),
        json::field("filename", &ErrorFrame::filename), json::field("function", &ErrorFrame::function),
        json::field("vars", &ErrorFrame::vars), json::field("pre_context", &ErrorFrame::pre_context),
        json::field("context_line", &ErrorFrame::context_line),
        json::field("library_frame", &ErrorFrame::library_frame), json::field("lineno", &ErrorFrame::lineno),
        json::field("module", &ErrorFrame::module), json::field("colno", &ErrorFrame::colno),
        json::field("post_context", &ErrorFrame::post_context));
  }
};

// Contains a vector of its own type, which C++17 allows while the struct is still incomplete. Each
// cause owns its nested causes by value, so copying or destroying one recurses through the whole
// chain below it.
struct ErrorCause {
  std::string type;
  std::string message;
  std::vector<ErrorCause> cause; // nested to any depth the JSON parser accepts
  std::int64_t parent = 0;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("type", &ErrorCause::type), json::field("message", &ErrorCause::message),
        json::field("cause", &ErrorCause::cause), json::field("parent", &ErrorCause::parent));
  }
};

// Causes nest as a tree, while the stack frames form one flat list in the order of the message.
struct ErrorException {
  std::string message;
  std::string type;
  std::string module;
  // Integer only, so an exception with a textual code such as "E42" loses the whole message, not
  // just the code.
  std::int64_t code = 0;
  // Takes true or false; the number 1 is not converted.
  bool handled = false;
  // A flat map of text: {"k": "v"} decodes, {"k": 1} does not.
  TextMap attributes;
  std::vector<ErrorCause> cause;
  std::vector<ErrorFrame> stacktrace;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("message", &ErrorException::message), json::field("type", &ErrorException::type),
        json::field("module", &ErrorException::module), json::field("code", &ErrorException::code),
        json::field("handled", &ErrorException::handled),
        json::field("attributes", &ErrorException::attributes), json::field("cause", &ErrorException::cause),
        json::field("stacktrace", &ErrorException::stacktrace));
  }
};

struct ErrorTransactionInfo {
  // A JSON boolean; the text "yes" rejects the message.
  bool sampled = false;
  std::string type;
  std::string name;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("sampled", &ErrorTransactionInfo::sampled),
                           json::field("type", &ErrorTransactionInfo::type),
                           json::field("name", &ErrorTransactionInfo::name));
  }
};

struct ErrorLog {
  std::string message;
  std::string param_message;
  std::string logger_name;
  std::string level;
  // Must be an array even when there are no frames: [] is accepted, {} is refused.
  std::vector<ErrorFrame> stacktrace;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("message", &ErrorLog::message), json::field("param_message", &ErrorLog::param_message),
        json::field("logger_name", &ErrorLog::logger_name), json::field("level", &ErrorLog::level),
        json::field("stacktrace", &ErrorLog::stacktrace));
  }
};

struct ErrorPage {
  std::string referer;
  std::string url;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("referer", &ErrorPage::referer), json::field("url", &ErrorPage::url));
  }
};

struct ErrorSocket {
  std::string remote_address;
  bool encrypted = false;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("remote_address", &ErrorSocket::remote_address),
                           json::field("encrypted", &ErrorSocket::encrypted));
  }
};

// The parts are stored as sent; nothing here checks that full agrees with hostname, port and
// pathname.
struct ErrorUrl {
  std::string protocol;
  std::string full;
  std::string hostname;
  // 8080 decodes, the quoted "80" does not. The type holds far more than 65535, so a decoded value
  // is not proof of a valid port.
  std::int64_t port = 0;
  std::string pathname;
  std::string search;
  std::string hash;
  std::string raw;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("protocol", &ErrorUrl::protocol), json::field("full", &ErrorUrl::full),
                           json::field("hostname", &ErrorUrl::hostname), json::field("port", &ErrorUrl::port),
                           json::field("pathname", &ErrorUrl::pathname),
                           json::field("search", &ErrorUrl::search), json::field("hash", &ErrorUrl::hash),
                           json::field("raw", &ErrorUrl::raw));
  }
};

// Mixes strict and loose members: cookies and env take text values only, while headers and body
// accept mixed content.
struct ErrorRequest {
  ErrorSocket socket;
  std::string http_version;
  std::string method;
  ErrorUrl url;
  json::AnyMap headers;
  // Each cookie must be one string; {"c": {}} is refused.
  TextMap cookies;
  TextMap env;
  // Kept as a raw JSON value, so a body of any shape passes, for example [1, "two"].
  nlohmann::json body;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("socket", &ErrorRequest::socket),
        json::field("http_version", &ErrorRequest::http_version),
        json::field("method", &ErrorRequest::method), json::field("url", &ErrorRequest::url),
        json::field("headers", &ErrorRequest::headers), json::field("cookies", &ErrorRequest::cookies),
        json::field("env", &ErrorRequest::env), json::field("body", &ErrorRequest::body));
  }
};

struct ErrorResponse {
  // Stays 0 when the message carries no response, so 0 means "not reported" rather than an HTTP
  // status. The quoted "500" is refused.
  std::int64_t status_code = 0;
  // Stricter than the request's headers: a value that is not text, as in {"a": 1}, rejects the
  // message.
  TextMap headers;
  bool headers_sent = false;
  bool finished = false;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("status_code", &ErrorResponse::status_code),
                           json::field("headers", &ErrorResponse::headers),
                           json::field("headers_sent", &ErrorResponse::headers_sent),
                           json::field("finished", &ErrorResponse::finished));
  }
};

struct ErrorUser {
  std::string domain;
  // Numeric ids only; a user id such as "u1" rejects the message.
  std::int64_t id = 0;
  std::string username;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("domain", &ErrorUser::domain), json::field("id", &ErrorUser::id),
                           json::field("username", &ErrorUser::username));
  }
};

// Shared by language, framework and runtime in ErrorService, so a change here changes what all
// three accept.
struct NameVersion {
  std::string name;
  std::string version;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &NameVersion::name),
                           json::field("version", &NameVersion::version));
  }
};

// A struct of its own because the key sits one level down, as in {"node": {"configured_name":
// "n1"}}.
struct ErrorServiceNode {
  std::string configured_name;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("configured_name", &ErrorServiceNode::configured_name));
  }
};

// Not a NameVersion, because it carries ephemeral_id as well.
struct ErrorServiceAgent {
  std::string name;
  std::string version;
  std::string ephemeral_id;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &ErrorServiceAgent::name),
                           json::field("version", &ErrorServiceAgent::version),
                           json::field("ephemeral_id", &ErrorServiceAgent::ephemeral_id));
  }
};

struct ErrorService {
  std::string name;
  ErrorServiceNode node;
  NameVersion language;
  NameVersion framework;
  NameVersion runtime;
  ErrorServiceAgent agent;
  // The service's own version, apart from those inside language, framework, runtime and agent.
  std::string version;
  std::string environment;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("name", &ErrorService::name), json::field("node", &ErrorService::node),
        json::field("language", &ErrorService::language), json::field("framework", &ErrorService::framework),
        json::field("runtime", &ErrorService::runtime), json::field("agent", &ErrorService::agent),
        json::field("version", &ErrorService::version),
        json::field("environment", &ErrorService::environment));
  }
};

// Each group may be missing on its own: a message with only a response still decodes, and the
// other groups keep their defaults.
struct ErrorContext {
  ErrorPage page;
  ErrorRequest request;
  ErrorResponse response;
  ErrorUser user;
  // Tags must be text, so {"t": 1} is refused, while custom also takes values such as [true].
  TextMap tags;
  json::AnyMap custom;
  ErrorService service;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("page", &ErrorContext::page), json::field("request", &ErrorContext::request),
        json::field("response", &ErrorContext::response), json::field("user", &ErrorContext::user),
        json::field("tags", &ErrorContext::tags), json::field("custom", &ErrorContext::custom),
        json::field("service", &ErrorContext::service));
  }
};

// Owns everything it holds, so it can outlive the payload text it was decoded from.
struct ErrorDetail {
  std::string id;
  // An integer: both "now" and 1.5 are refused.
  std::int64_t timestamp = 0;
  std::string culprit;
  std::string trace_id;
  std::string parent_id; // the failed transaction
  std::string transaction_id;
  ErrorTransactionInfo transaction;
  ErrorLog log;
  ErrorException exception;
  ErrorContext context;

  // The top-level table, where decoding starts; an entry whose member is a struct leads on to that
  // struct's own table.
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("id", &ErrorDetail::id), json::field("timestamp", &ErrorDetail::timestamp),
        json::field("culprit", &ErrorDetail::culprit), json::field("trace_id", &ErrorDetail::trace_id),
        json::field("parent_id", &ErrorDetail::parent_id),
        json::field("transaction_id", &ErrorDetail::transaction_id),
        json::field("transaction", &ErrorDetail::transaction), json::field("log", &ErrorDetail::log),
        json::field("exception", &ErrorDetail::exception), json::field("context", &ErrorDetail::context));
  }
};

// Decodes one message. Keys match without regard to letter case; unknown keys are ignored; the
// first member of the wrong JSON type (or text that is not one JSON object) is the error.
Result<ErrorDetail> decodeErrorDetail(std::string_view payload);

} // namespace vantrel::apmalert
