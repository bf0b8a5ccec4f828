/*
 * Mirrors the nested objects of the main configuration as plain structs, from small leaf sections
 * up to ConfigStruct, the root. Each struct lists its JSON keys beside pointers to its members in
 * a static constexpr jsonFields(), so the mapping is data that generic JSON code can walk without
 * an object. Sections are held by value or in vectors, which is why a struct is defined before the
 * one that contains it. The structs only carry values: ranges, allowed words and relations between
 * settings are not checked here. Scalars start as zero or false, strings and vectors empty.
 */
#pragma once
// config.json: the installation's main configuration, shared with the AI engine and the other
// modules. Keys without a use in the APM modules are carried for the others.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"

namespace vantrel::config {

// Several keys differ from the members: HiddenDeviceMacAddress is read under
// "Internal_Hidden_device_mac_address" and HiddenIfRecord under "Hidden_Kelp2_Record". A member
// can be renamed freely as long as its pointer follows, but changing a key changes the format that
// other modules share.
struct General {
  std::string Device;
  std::string HiddenDeviceMacAddress;
  bool HiddenIfRecord = false;
  std::string FwVersion;
  std::string APIkey;
  // Zero is also a valid coordinate, so a value of 0 does not tell an unset position from one on
  // the equator or the prime meridian.
  double Default_LAT = 0;
  double Default_LON = 0;
  std::string Location_Name;
  std::string Environment;
  std::string MQTT_PROXY;
  // The member has three Ts, while its key is "HTTPProxy"; the compiler checks the member's
  // spelling but not the key's.
  std::string HTTTP_PROXY;
  static constexpr auto jsonFields() {
    // A wrong member name in this list fails to compile, but a wrong key compiles and simply names
    // a different setting. The return type is deduced because it contains the type of every listed
    // member.
    return std::make_tuple(
        json::field("Device", &General::Device),
        json::field("Internal_Hidden_device_mac_address", &General::HiddenDeviceMacAddress),
        json::field("Hidden_Kelp2_Record", &General::HiddenIfRecord),
        json::field("FwVersion", &General::FwVersion), json::field("APIkey", &General::APIkey),
        json::field("Default_LAT", &General::Default_LAT), json::field("Default_LON", &General::Default_LON),
        json::field("Location_Name", &General::Location_Name),
        json::field("Environment", &General::Environment), json::field("MQTTProxy", &General::MQTT_PROXY),
        json::field("HTTPProxy", &General::HTTTP_PROXY));
  }
};

// The two durations ending in Secs are whole seconds, so 1.5 seconds has no representation here.
// HealthScoreDelay and AiFeedRate have no unit in their names.
struct AI_general {
  std::int64_t TrainingSecs = 0;
  std::int64_t SplitCounter = 0;
  std::int64_t AiFeedRate = 0;
  double SmallThreshold = 0;
  std::int64_t InitialPeriodSecs = 0;
  std::int64_t HealthScoreDelay = 0;
  // A flag, despite a name that could suggest a number; the bounds themselves are not part of this
  // section.
  bool BoundsLimit = false;
  // AI_Alg2 and Computer_vision have a flag of the same name. The three are separate values, and
  // setting one leaves the others as they are.
  bool IsBuildModel = false;
  std::string ShiftKey;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("TrainingSecs", &AI_general::TrainingSecs),
                           json::field("SplitCounter", &AI_general::SplitCounter),
                           json::field("AiFeedRate", &AI_general::AiFeedRate),
                           json::field("SmallThreshold", &AI_general::SmallThreshold),
                           json::field("InitialPeriodSecs", &AI_general::InitialPeriodSecs),
                           json::field("HealthScoreDelay", &AI_general::HealthScoreDelay),
                           json::field("BoundsLimit", &AI_general::BoundsLimit),
                           json::field("IsBuildModel", &AI_general::IsBuildModel),
                           json::field("ShiftKey", &AI_general::ShiftKey));
  }
};

// The four scores do not have the same settings: the second has only a weight, while the others
// have further parameters. Nothing here makes the weights add up to one, so code that needs this
// has to normalize them itself.
struct AI_Alg2 {
  bool IsBuildModel = false;
  std::int64_t TrainingRows = 0;
  double Score1Weight = 0;
  double Score1Sensitivity = 0;
  double Score2Weight = 0;
  double Score3Weight = 0;
  double Score3Bandwidth = 0;
  double Score4Weight = 0;
  double Score4PercentageError = 0;
  // A whole number, unlike the score settings around it, which are fractional.
  std::int64_t Score4Window = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("IsBuildModel", &AI_Alg2::IsBuildModel),
                           json::field("TrainingRows", &AI_Alg2::TrainingRows),
                           json::field("Score1Weight", &AI_Alg2::Score1Weight),
                           json::field("Score1Sensitivity", &AI_Alg2::Score1Sensitivity),
                           json::field("Score2Weight", &AI_Alg2::Score2Weight),
                           json::field("Score3Weight", &AI_Alg2::Score3Weight),
                           json::field("Score3Bandwidth", &AI_Alg2::Score3Bandwidth),
                           json::field("Score4Weight", &AI_Alg2::Score4Weight),
                           json::field("Score4PercentageError", &AI_Alg2::Score4PercentageError),
                           json::field("Score4Window", &AI_Alg2::Score4Window));
  }
};

// Used only as a section of Health_groups, so each group has its own copy and there is no setting
// shared by all groups.
struct Advanced {
  std::int64_t RL = 0;
  std::int64_t PdM = 0;
  double K = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("RL", &Advanced::RL), json::field("PdM", &Advanced::PdM),
                           json::field("K", &Advanced::K));
  }
};

// Like Advanced, this belongs to a single health group, so one group can have it enabled while
// another does not. The other values stay readable when Enabled is false; a reader has to test the
// flag itself.
struct RootCause {
  bool Enabled = false;
  std::string CycleTagType;
  std::string CycleTagName;
  std::int64_t ClusterLimit = 0;
  bool UseRaw = false;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("Enabled", &RootCause::Enabled), json::field("CycleTagType", &RootCause::CycleTagType),
        json::field("CycleTagName", &RootCause::CycleTagName),
        json::field("ClusterLimit", &RootCause::ClusterLimit), json::field("UseRaw", &RootCause::UseRaw));
  }
};

// Describes one group in spite of the plural name; the list of groups is the vector in
// ConfigStruct. The plural is kept because it is also the key of that list.
struct Health_groups {
  std::int64_t GroupID = 0;
  std::string GroupName;
  // Both hysteresis values are integers, while the four tuning values after them are doubles and
  // can hold fractions such as 0.25.
  std::int64_t Hysteresis = 0;
  std::int64_t Hysteresis2 = 0;
  double Aging = 0;
  double Memory = 0;
  double Noise = 0;
  double Intensity = 0;
  std::int64_t DTNM = 0;
  // Inside the struct the plain name now means the member, so the type has to be written with its
  // namespace. The same pattern returns wherever a section is named after its type, and dropping
  // the prefix there makes the declaration ill-formed.
  config::Advanced Advanced;
  config::RootCause RootCause;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("GroupID", &Health_groups::GroupID), json::field("GroupName", &Health_groups::GroupName),
        json::field("Hysteresis", &Health_groups::Hysteresis),
        json::field("Hysteresis2", &Health_groups::Hysteresis2), json::field("Aging", &Health_groups::Aging),
        json::field("Memory", &Health_groups::Memory), json::field("Noise", &Health_groups::Noise),
        json::field("Intensity", &Health_groups::Intensity), json::field("DTNM", &Health_groups::DTNM),
        json::field("Advanced", &Health_groups::Advanced),
        json::field("RootCause", &Health_groups::RootCause));
  }
};

// One function with its parameters. The parameter list has no fixed length, so code that applies a
// function has to check the size before it indexes; an empty list is the default.
struct FE_order {
  std::int64_t FuncID = 0;
  // One element type serves all functions, so a parameter that is a whole number is held as a
  // double too.
  std::vector<double> FuncParam;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("FuncID", &FE_order::FuncID),
                           json::field("FuncParam", &FE_order::FuncParam));
  }
};

// One channel, again under a plural name. The struct is used twice, for the top-level channel list
// and for the channels of Closed_loop; these are separate objects, so a change to a channel in one
// list does not reach the other.
struct Channels {
  std::int64_t ChanId = 0;
  std::string ChanName;
  std::int64_t Group = 0;
  std::int64_t GroupRank = 0;
  std::int64_t SampleRate = 0;
  // A vector keeps its elements in sequence and allows the same FuncID more than once, which a map
  // keyed by FuncID would not.
  std::vector<config::FE_order> FE_order;
  std::string InputLocation;
  std::string AILocation;
  std::int64_t SensID = 0;
  std::string SensName;
  double MeanCalGain = 0;
  double StdCalGain = 0;
  // The sigma limits are integers, so a limit such as 2.5 cannot be represented, although the
  // calibration gains above are doubles.
  std::int64_t SigmaWarn = 0;
  std::int64_t SigmaAlert = 0;
  bool Dependent_variable = false;
  // The setpoint may be fractional but Min and Max may not: a setpoint of 0.5 fits between the
  // bounds 0 and 1, while a range of 0.2 to 0.8 cannot be stated.
  double Setpoint = 0;
  // Both bounds default to 0, so a channel that was never filled in has an empty range rather than
  // an unlimited one.
  std::int64_t Min = 0;
  std::int64_t Max = 0;
  std::int64_t BinCount = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("ChanId", &Channels::ChanId), json::field("ChanName", &Channels::ChanName),
        json::field("Group", &Channels::Group), json::field("GroupRank", &Channels::GroupRank),
        json::field("SampleRate", &Channels::SampleRate), json::field("FE_order", &Channels::FE_order),
        json::field("InputLocation", &Channels::InputLocation),
        json::field("AILocation", &Channels::AILocation), json::field("SensID", &Channels::SensID),
        json::field("SensName", &Channels::SensName), json::field("MeanCalGain", &Channels::MeanCalGain),
        json::field("StdCalGain", &Channels::StdCalGain), json::field("SigmaWarn", &Channels::SigmaWarn),
        json::field("SigmaAlert", &Channels::SigmaAlert),
        json::field("Dependent_variable", &Channels::Dependent_variable),
        json::field("Setpoint", &Channels::Setpoint), json::field("Min", &Channels::Min),
        json::field("Max", &Channels::Max), json::field("BinCount", &Channels::BinCount));
  }
};

// The three gains default to zero, so enabling the loop without setting them gives a controller
// whose terms all vanish.
struct Closed_loop {
  bool Enabled = false;
  double Proportional_Gain = 0;
  // The JSON key has this same spelling, so it is part of the configuration format. Changing the
  // key would leave the value in existing configurations without a match.
  double Intergral_Gain = 0;
  double Derivative_Gain = 0;
  std::int64_t Group = 0;
  // Full channel records rather than ids that refer to the top-level list, so a channel used in
  // both places is described twice.
  std::vector<config::Channels> Channels;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("Enabled", &Closed_loop::Enabled),
                           json::field("Proportional_Gain", &Closed_loop::Proportional_Gain),
                           json::field("Intergral_Gain", &Closed_loop::Intergral_Gain),
                           json::field("Derivative_Gain", &Closed_loop::Derivative_Gain),
                           json::field("Group", &Closed_loop::Group),
                           json::field("Channels", &Closed_loop::Channels));
  }
};

// Every value here is text, including the port and the database, while ExternalRedis in the APM
// settings holds its database as an integer. Code that serves both needs a conversion for one of
// them.
struct Input_Redis {
  std::string Endpoint;
  std::string Port;
  std::string DB;
  std::string Username;
  std::string Password;
  std::string topic;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("Endpoint", &Input_Redis::Endpoint), json::field("Port", &Input_Redis::Port),
        json::field("DB", &Input_Redis::DB), json::field("Username", &Input_Redis::Username),
        json::field("Password", &Input_Redis::Password), json::field("topic", &Input_Redis::topic));
  }
};

// The port is text here but an integer in Output_MQTT, so the two MQTT sections are not
// interchangeable even where their keys agree.
struct Input_MQTT {
  std::string Endpoint;
  std::string Port;
  std::string Username;
  std::string Password;
  std::string topic;
  // The key has an underscore, "TLS_Enabled", that the member lacks; Output_MQTT has it in both.
  bool TLSEnabled = false;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("Endpoint", &Input_MQTT::Endpoint), json::field("Port", &Input_MQTT::Port),
        json::field("Username", &Input_MQTT::Username), json::field("Password", &Input_MQTT::Password),
        json::field("topic", &Input_MQTT::topic), json::field("TLS_Enabled", &Input_MQTT::TLSEnabled));
  }
};

// The port is numeric and starts at 0, not at the usual SFTP port 22, so a default has to come
// from the code that connects.
struct Input_SFTP {
  std::string Host;
  std::int64_t Port = 0;
  std::string Username;
  std::string Password;
  std::string RemoteDir;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("Host", &Input_SFTP::Host), json::field("Port", &Input_SFTP::Port),
                           json::field("Username", &Input_SFTP::Username),
                           json::field("Password", &Input_SFTP::Password),
                           json::field("RemoteDir", &Input_SFTP::RemoteDir));
  }
};

// The keys begin with capitals and the key id is just "Key", whereas the similar section of the
// APM settings uses "key_id" and lower case. A block copied from one configuration to the other
// would not match.
struct Input_S3 {
  std::string Region;
  std::string Key;
  std::string Secret;
  std::string Endpoint;
  std::string Bucket;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("Region", &Input_S3::Region), json::field("Key", &Input_S3::Key),
                           json::field("Secret", &Input_S3::Secret),
                           json::field("Endpoint", &Input_S3::Endpoint),
                           json::field("Bucket", &Input_S3::Bucket));
  }
};

// Even with a single member the list is a tuple, so code that walks the fields needs no special
// case.
struct Input_File {
  std::string BaseDirectory;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("BaseDirectory", &Input_File::BaseDirectory));
  }
};

// Two keys say more than their members: Baud is "BaudRate", and ReadTimeout is "ReadTimeoutMs",
// which gives its unit as milliseconds.
struct Input_SERIAL {
  // Text, because a serial port is identified by a device name and not by a number as in the
  // network sections.
  std::string Port;
  std::int64_t Baud = 0;
  std::string Parity;
  std::int64_t DataBits = 0;
  // A double, since serial lines can use 1.5 stop bits as well as 1 or 2.
  double StopBits = 0;
  std::int64_t ReadTimeout = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("Port", &Input_SERIAL::Port), json::field("BaudRate", &Input_SERIAL::Baud),
        json::field("Parity", &Input_SERIAL::Parity), json::field("DataBits", &Input_SERIAL::DataBits),
        json::field("StopBits", &Input_SERIAL::StopBits),
        json::field("ReadTimeoutMs", &Input_SERIAL::ReadTimeout));
  }
};

// The policy and the modes are free text, so an unknown word is carried as it is and has to be
// handled where the connection is made. Username and password sit beside the certificate and key
// paths whatever auth_mode says.
struct OpcServerSettings {
  std::string endpoint;
  std::string security_policy;
  std::string security_mode;
  std::string auth_mode;
  std::string username;
  std::string password;
  std::string cert_file;
  std::string key_file;
  // Whole seconds, like the poll interval, so the shortest interval above zero is one second. The
  // default of 0 needs care in a loop that waits for this long, because it would not pause at all.
  std::int64_t reconnect_interval_sec = 0;
  std::string ingestion_mode;
  std::int64_t poll_interval_sec = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("endpoint", &OpcServerSettings::endpoint),
                           json::field("security_policy", &OpcServerSettings::security_policy),
                           json::field("security_mode", &OpcServerSettings::security_mode),
                           json::field("auth_mode", &OpcServerSettings::auth_mode),
                           json::field("username", &OpcServerSettings::username),
                           json::field("password", &OpcServerSettings::password),
                           json::field("cert_file", &OpcServerSettings::cert_file),
                           json::field("key_file", &OpcServerSettings::key_file),
                           json::field("reconnect_interval_sec", &OpcServerSettings::reconnect_interval_sec),
                           json::field("ingestion_mode", &OpcServerSettings::ingestion_mode),
                           json::field("poll_interval_sec", &OpcServerSettings::poll_interval_sec));
  }
};

// Pairs a readable name with the node it stands for. Nothing prevents two tags from having the
// same name or the same node.
struct OpcTag {
  std::string name;
  std::string node_id;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &OpcTag::name), json::field("node_id", &OpcTag::node_id));
  }
};

// One server with its list of tags, so a second server would need another section. The list's key
// is "tags", not the member's name.
struct Input_OPC {
  config::OpcServerSettings server_settings;
  std::vector<config::OpcTag> OpcTags;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("server_settings", &Input_OPC::server_settings),
                           json::field("tags", &Input_OPC::OpcTags));
  }
};

// The keys "brokers", "topic" and "group" are those of the Kafka section in the APM settings,
// although two of the members are named differently.
struct Input_Kafka {
  std::string BootstrapServers;
  std::string topic;
  std::string GroupName;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("brokers", &Input_Kafka::BootstrapServers),
                           json::field("topic", &Input_Kafka::topic),
                           json::field("group", &Input_Kafka::GroupName));
  }
};

// All eight input sections are present at once, whatever Type says; this is not a union. A section
// that is not selected keeps its values, or its defaults, so a value in it does not show that the
// input is in use.
struct Importer {
  std::string Type;
  config::Input_Redis InputRedis;
  config::Input_MQTT InputMQTT;
  config::Input_SFTP InputSFTP;
  config::Input_S3 InputS3;
  config::Input_File InputFile;
  config::Input_SERIAL InputSerial;
  config::Input_OPC InputOpcua;
  config::Input_Kafka InputKafka;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("Type", &Importer::Type), json::field("InputRedis", &Importer::InputRedis),
        json::field("InputMQTT", &Importer::InputMQTT), json::field("InputSFTP", &Importer::InputSFTP),
        json::field("InputS3", &Importer::InputS3), json::field("InputFile", &Importer::InputFile),
        json::field("InputSerial", &Importer::InputSerial), json::field("InputOpcua", &Importer::InputOpcua),
        json::field("InputKafka", &Importer::InputKafka));
  }
};

// Both values also appear in Mode_Storage. They are separate settings, so code has to read them
// from the section of the mode it is running in.
struct Mode_Continuous {
  std::int64_t Sync_freq = 0;
  std::int64_t Max_async_freq = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("Sync_freq", &Mode_Continuous::Sync_freq),
                           json::field("Max_async_freq", &Mode_Continuous::Max_async_freq));
  }
};

// Limits the storage both by rows and by seconds. Both limits start at 0, and nothing here says
// whether that means "none" or "no limit"; the reader of the values decides.
struct Mode_Storage {
  std::int64_t Max_Rows = 0;
  std::int64_t Max_Secs = 0;
  std::int64_t Post_Event_Send_Time_secs = 0;
  std::int64_t Sync_freq = 0;
  std::int64_t Max_async_freq = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("Max_Rows", &Mode_Storage::Max_Rows),
                           json::field("Max_Secs", &Mode_Storage::Max_Secs),
                           json::field("Post_Event_Send_Time_secs", &Mode_Storage::Post_Event_Send_Time_secs),
                           json::field("Sync_freq", &Mode_Storage::Sync_freq),
                           json::field("Max_async_freq", &Mode_Storage::Max_async_freq));
  }
};

// The sensitivity is a word or other text, not a number, so it has to be interpreted before it can
// be compared with a threshold.
struct NormalFaultDetection {
  bool Enabled = false;
  std::string Sensitivity;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("Enabled", &NormalFaultDetection::Enabled),
                           json::field("Sensitivity", &NormalFaultDetection::Sensitivity));
  }
};

struct PriorityFaultDetection {
  bool Enabled = false;
  std::string Sensitivity;
  // These are plain strings and not config::Channels records, although the member shares that
  // type's name. They carry no settings of their own.
  std::vector<std::string> Channels;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("Enabled", &PriorityFaultDetection::Enabled),
                           json::field("Sensitivity", &PriorityFaultDetection::Sensitivity),
                           json::field("Channels", &PriorityFaultDetection::Channels));
  }
};

// The normal and the priority detection each have their own switch and sensitivity, so either can
// run without the other.
struct Alert_Detection {
  config::NormalFaultDetection NormalFaultDetection;
  config::PriorityFaultDetection PriorityFaultDetection;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("NormalFaultDetection", &Alert_Detection::NormalFaultDetection),
                           json::field("PriorityFaultDetection", &Alert_Detection::PriorityFaultDetection));
  }
};

// The two forced values are empty unless set, and there is no separate flag for them. Their keys
// are "Force_DEVICE_ID" and "Hidden_Forced_Internal_MQTT_Endpoint", which cannot be guessed from
// the members.
struct SkeldExporter {
  bool Enabled = false;
  bool TLS_Enabled = false;
  std::string HiddenForceDeviceId;
  std::string HiddenForcedMqttEndpoint;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("Enabled", &SkeldExporter::Enabled),
        json::field("TLS_Enabled", &SkeldExporter::TLS_Enabled),
        json::field("Force_DEVICE_ID", &SkeldExporter::HiddenForceDeviceId),
        json::field("Hidden_Forced_Internal_MQTT_Endpoint", &SkeldExporter::HiddenForcedMqttEndpoint));
  }
};

// ExternalExporter and GlimmerExporter each hold their own object of this type, so a broker used
// by both has to be configured in both places.
struct Output_MQTT {
  std::string Endpoint;
  std::int64_t Port = 0;
  std::string Username;
  std::string Password;
  // A prefix rather than a complete topic as in Input_MQTT; the rest has to be added by the code
  // that publishes.
  std::string topic_prefix;
  bool TLS_Enabled = false;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("Endpoint", &Output_MQTT::Endpoint), json::field("Port", &Output_MQTT::Port),
        json::field("Username", &Output_MQTT::Username), json::field("Password", &Output_MQTT::Password),
        json::field("topic_prefix", &Output_MQTT::topic_prefix),
        json::field("TLS_Enabled", &Output_MQTT::TLS_Enabled));
  }
};

// As in Importer, the type is text and the settings of the different targets stand side by side,
// so filling in one target does not select it. Redis has only one endpoint string here, without
// separate port or login fields.
struct ExternalExporter {
  std::string ExternalExporterType;
  std::string Https_Post_Endpoint;
  std::string Output_Redis_Endpoint;
  config::Output_MQTT Output_MQTT;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("ExternalExporterType", &ExternalExporter::ExternalExporterType),
                           json::field("Https_Post_Endpoint", &ExternalExporter::Https_Post_Endpoint),
                           json::field("Output_Redis_Endpoint", &ExternalExporter::Output_Redis_Endpoint),
                           json::field("Output_MQTT", &ExternalExporter::Output_MQTT));
  }
};

struct GlimmerExporter {
  // An integer mode, where ExternalExporter chooses by text. A default object has mode 0, so code
  // that reads it has to give 0 a meaning.
  std::int64_t Mode = 0;
  config::Output_MQTT Output_MQTT;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("Mode", &GlimmerExporter::Mode),
                           json::field("Output_MQTT", &GlimmerExporter::Output_MQTT));
  }
};

struct Email_Notification_Exporter {
  std::string Smtp_host;
  std::int64_t Smtp_port = 0;
  std::string Smtp_username;
  std::string Smtp_password;
  std::string Smtp_from_emailid;
  // A list by name but a single string in the code, so splitting it into recipients is left to the
  // sender. An empty string means that there is no recipient.
  std::string Smtp_to_email_list;
  std::string Smtp_severity;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("Smtp_host", &Email_Notification_Exporter::Smtp_host),
        json::field("Smtp_port", &Email_Notification_Exporter::Smtp_port),
        json::field("Smtp_username", &Email_Notification_Exporter::Smtp_username),
        json::field("Smtp_password", &Email_Notification_Exporter::Smtp_password),
        json::field("Smtp_from_emailid", &Email_Notification_Exporter::Smtp_from_emailid),
        json::field("Smtp_to_email_list", &Email_Notification_Exporter::Smtp_to_email_list),
        json::field("Smtp_severity", &Email_Notification_Exporter::Smtp_severity));
  }
};

// Gathers the output side: the operating mode, what is sent, and the exporters. DoDeltaHS and
// DoSendHS drop their prefix in JSON and become "DeltaHS" and "SendHS", and AlertDetection gains
// an underscore as "Alert_Detection".
struct Osric_Code {
  std::int64_t Mode = 0;
  std::string DeviceName;
  bool DoDeltaHS = false;
  bool DoSendHS = false;
  bool SendRaw = false;
  std::string OutputLocation;
  // The settings of both modes are always held, and Mode is a bare integer whose values are not
  // listed here. Changing Mode therefore loses nothing of the other mode's settings.
  config::Mode_Continuous Mode_Continuous;
  config::Mode_Storage Mode_Storage;
  config::Alert_Detection AlertDetection;
  config::SkeldExporter SkeldExporter;
  config::ExternalExporter ExternalExporter;
  config::GlimmerExporter GlimmerExporter;
  config::Email_Notification_Exporter Email_Notification_Exporter;
  // Text, and separate from the integer Mode at the top of this struct.
  std::string CloudMode;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("Mode", &Osric_Code::Mode), json::field("DeviceName", &Osric_Code::DeviceName),
        json::field("DeltaHS", &Osric_Code::DoDeltaHS), json::field("SendHS", &Osric_Code::DoSendHS),
        json::field("SendRaw", &Osric_Code::SendRaw),
        json::field("OutputLocation", &Osric_Code::OutputLocation),
        json::field("Mode_Continuous", &Osric_Code::Mode_Continuous),
        json::field("Mode_Storage", &Osric_Code::Mode_Storage),
        json::field("Alert_Detection", &Osric_Code::AlertDetection),
        json::field("SkeldExporter", &Osric_Code::SkeldExporter),
        json::field("ExternalExporter", &Osric_Code::ExternalExporter),
        json::field("GlimmerExporter", &Osric_Code::GlimmerExporter),
        json::field("Email_Notification_Exporter", &Osric_Code::Email_Notification_Exporter),
        json::field("CloudMode", &Osric_Code::CloudMode));
  }
};

// Describes one image input with its own class count and size, so the sources of one model section
// may differ in height and width. All sizes start at 0 and must be checked before they are used to
// allocate or divide.
struct Image_source {
  std::int64_t ID = 0;
  std::string AssetID;
  std::int64_t Rank = 0;
  std::int64_t NumClasses = 0;
  std::int64_t Height = 0;
  std::int64_t Width = 0;
  std::string NormalClassName;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("ID", &Image_source::ID), json::field("AssetID", &Image_source::AssetID),
        json::field("Rank", &Image_source::Rank), json::field("NumClasses", &Image_source::NumClasses),
        json::field("Height", &Image_source::Height), json::field("Width", &Image_source::Width),
        json::field("NormalClassName", &Image_source::NormalClassName));
  }
};

struct Computer_vision {
  bool IsBuildModel = false;
  std::int64_t TrainImageCount = 0;
  std::int64_t Epochs = 0;
  // The order of the vector and the Rank of each source are independent; nothing here sorts the
  // sources by rank.
  std::vector<config::Image_source> ImageSources;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("IsBuildModel", &Computer_vision::IsBuildModel),
                           json::field("TrainImageCount", &Computer_vision::TrainImageCount),
                           json::field("Epochs", &Computer_vision::Epochs),
                           json::field("ImageSources", &Computer_vision::ImageSources));
  }
};

// The root of the configuration. Single sections are always there, at their defaults if nothing
// filled them, so an omitted section looks the same as one full of zeros. Health_groups and
// Channels are lists and can be empty, which code has to allow for before it takes a first
// element.
struct ConfigStruct {
  config::General General;
  config::AI_general AI_general;
  config::AI_Alg2 AI_Alg2;
  std::vector<config::Health_groups> Health_groups;
  config::Closed_loop Closed_loop;
  std::vector<config::Channels> Channels;
  config::Importer Importer;
  config::Osric_Code Osric_Code;
  // The member and its key have no underscore, while the type is Computer_vision; the key follows
  // the member here.
  config::Computer_vision ComputerVision;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("General", &ConfigStruct::General), json::field("AI_general", &ConfigStruct::AI_general),
        json::field("AI_Alg2", &ConfigStruct::AI_Alg2),
        json::field("Health_groups", &ConfigStruct::Health_groups),
        json::field("Closed_loop", &ConfigStruct::Closed_loop),
        json::field("Channels", &ConfigStruct::Channels), json::field("Importer", &ConfigStruct::Importer),
        json::field("Osric_Code", &ConfigStruct::Osric_Code),
        json::field("ComputerVision", &ConfigStruct::ComputerVision));
  }
};

} // namespace vantrel::config
