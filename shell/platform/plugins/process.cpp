// Ends the program, or starts it again at its entry (after an update).
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/child_environment.h"
#include "platform/main_thread.h"
#include "platform/plugins/plugins.h"

namespace kelvanor::platform {

namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }

  void invoke(const std::string& command, Invocation invocation, App& app) override {
    if (command == "exit") {
      const int code = invocation.args.value("code", 0);
      std::cerr << "[Process] exit requested with status " << code << std::endl;
      end_process(code);
    }
    if (command == "restart") {
      // The program file may have been replaced by an update: start what is there now.
      const std::string& program = app.program_path();
      std::vector<std::string> args = app.launch_args();
      if (args.empty()) args.push_back(program);
      std::vector<char*> argv;
      argv.reserve(args.size() + 1);
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      // The relaunched shell decides its own start-up settings afresh.
      std::vector<std::string> environment = child_environment(environ);
      std::vector<char*> envp;
      envp.reserve(environment.size() + 1);
      for (auto& entry : environment) envp.push_back(entry.data());
      envp.push_back(nullptr);
      std::cerr << "[Process] relaunching " << program << std::endl;
      ::execve(program.c_str(), argv.data(), envp.data());
      return invocation.reply(CommandResult::failure(std::string("failed to relaunch: ") + std::strerror(errno)));
    }
    invocation.reply(CommandResult::failure("Command plugin:process|" + command + " not found"));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace kelvanor::platform
