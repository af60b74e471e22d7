// Writes to files the user picked in a save dialog; nothing else is reachable.
#include <cstdio>

#include "platform/bytes.h"
#include "platform/plugins/plugins.h"

namespace kelvanor::platform {

namespace {

std::string forbidden(const std::string& path) { return "forbidden path: " + path; }

// Holds no state of its own. A file is written either in one go by write_file or in steps by open
// and write, where the id that open returns leads back to the file through app.resources().
class FsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }

  // A handler answers the reply once: write_file from its spawned task when its checks pass, open
  // and write before they return.
  void invoke(const std::string& command, Invocation invocation, App& app) override {
    const Json& args = invocation.args;
    if (command == "write_file") return write_file(args, invocation.reply, app);
    if (command == "open") return open(args, invocation.reply, app);
    if (command == "write") return write(args, invocation.reply, app);
    invocation.reply(CommandResult::failure("Command plugin:fs|" + command + " not found"));
  }

 private:
  static void write_file(const Json& args, const Reply& reply, App& app) {
    if (!args.contains("path") || !args["path"].is_string()) {
      return reply(CommandResult::failure("invalid args: missing string 'path'"));
    }
    const std::string path = args["path"].get<std::string>();
    // Missing data and data that decode_bytes turns down both end as nullopt, so one check covers
    // them.
    auto data = args.contains("data") ? decode_bytes(args["data"]) : std::nullopt;
    if (!data) return reply(CommandResult::failure("invalid args: 'data' must be bytes or text"));
    if (!app.file_scope().allows(path)) return reply(CommandResult::failure(forbidden(path)));
    const Json options = args.value("options", Json::object());
    // Options that are no object count as absent, which leaves append false and the file emptied
    // on opening.
    const bool append = options.is_object() && options.value("append", false);
    // Large PDFs should not hold up the window while they are written.
    app.spawn([path, data = std::move(*data), append, reply] {
      std::FILE* file = std::fopen(path.c_str(), append ? "ab" : "wb");
      if (file == nullptr) return reply(CommandResult::failure("failed to open file at path: " + path));
      // fwrite may leave bytes in the stdio buffer, so a full disk can show up as late as fclose.
      // Ten bytes accepted by fwrite are still a failure when fclose returns non-zero. Empty data
      // compares 0 with 0 and leaves an empty file.
      const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
      const bool closed = std::fclose(file) == 0;
      reply(written && closed ? CommandResult::success() : CommandResult::failure("failed to write file: " + path));
    });
  }

  static void open(const Json& args, const Reply& reply, App& app) {
    if (!args.contains("path") || !args["path"].is_string()) {
      return reply(CommandResult::failure("invalid args: missing string 'path'"));
    }
    const std::string path = args["path"].get<std::string>();
    Json options = args.value("options", Json::object());
    if (!options.is_object()) options = Json::object();
    // Files are only ever written through the shell; reading is not granted.
    if (options.value("read", false)) return reply(CommandResult::failure(forbidden(path)));
    // Must come before fopen, because mode "wb" empties an existing file the moment it opens.
    if (!app.file_scope().allows(path)) return reply(CommandResult::failure(forbidden(path)));
    const bool append = options.value("append", false);
    std::FILE* file = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (file == nullptr) return reply(CommandResult::failure("failed to open file at path: " + path));
    reply(CommandResult::success(app.resources().add(file)));
  }

  // Takes no path: open checks the scope before it hands out an id.
  static void write(const Json& args, const Reply& reply, App& app) {
    if (!args.contains("rid") || !args["rid"].is_number_integer()) {
      return reply(CommandResult::failure("invalid args: missing number 'rid'"));
    }
    auto data = args.contains("data") ? decode_bytes(args["data"]) : std::nullopt;
    if (!data) return reply(CommandResult::failure("invalid args: 'data' must be bytes or text"));
    std::FILE* file = app.resources().get(args["rid"].get<int>());
    if (file == nullptr) return reply(CommandResult::failure("resource id is invalid"));
    // A short count is a failure, although part of the data may already have been taken; the id
    // stays registered.
    if (std::fwrite(data->data(), 1, data->size(), file) != data->size()) {
      return reply(CommandResult::failure("failed to write to the file"));
    }
    reply(CommandResult::success(data->size()));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace kelvanor::platform
