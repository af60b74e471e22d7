/*
 * Checks the values compiled into the application and how the shell sorts incoming commands. One
 * test builds a context and reads its fields; the other builds an application around such a
 * context and passes messages to handle_invoke. The return value tells whether the message was
 * taken, while the outcome arrives through its reply function, which the test awaits with a
 * future.
 */
#include <gtest/gtest.h>

#include <future>

#include "config/app_config.h"
#include "config/build_settings.h"
#include "src/lib/shell.h"

namespace kelvanor {
namespace {

TEST(AppContext, CompiledConfiguration) {
  auto context = config::build_app_context(config::AssetProvider(config::embedded_assets(), {}));
  const auto& c = context->config;
  EXPECT_EQ(c.product_name, "Kelvanor");
  EXPECT_EQ(c.version, KELVANOR_VERSION);
  EXPECT_TRUE(c.identifier.ends_with(".desktop"));
  EXPECT_EQ(c.main_window.label, "main");
  EXPECT_EQ(c.main_window.title, "Kelvanor");
  EXPECT_EQ(c.main_window.width, 1440);
  EXPECT_EQ(c.main_window.height, 900);
  EXPECT_EQ(c.main_window.min_width, 1024);
  EXPECT_EQ(c.main_window.min_height, 700);
  EXPECT_TRUE(c.main_window.centered && c.main_window.resizable && c.main_window.maximizable);
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(c.updater.endpoints[0].rfind("https://", 0), 0u);
  EXPECT_FALSE(c.updater.pubkey.empty());
  EXPECT_EQ(context->package.package_name, "kelvanor-desktop");
  EXPECT_EQ(context->package.description, "Kelvanor desktop application");
  EXPECT_EQ(context->authority.size(), 104u);
  EXPECT_EQ(context->default_window_icon.size(), 4096u);

  // The comparison covers order as well as names; "core" has to come first because the bridge
  // check below reads entry 0.
  std::vector<std::string> names;
  for (const auto& script : context->page_scripts) names.emplace_back(script.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"core", "dialog", "fs", "log", "opener", "process", "updater", "devices"}));
  // The bridge exists only on the application's own origin.
  EXPECT_NE(context->page_scripts[0].source.find("location.protocol !== 'kelvanor:'"), std::string_view::npos);
}

TEST(HandleInvoke, AcceptsExactlyTheShellsOwnCommand) {
  platform::App app(config::build_app_context(config::AssetProvider({}, {})), "/nonexistent");
  // Near misses in case, length, trailing space and prefix: the command name is compared as a
  // whole.
  for (const char* name : {"Reload_app", "reload_ap", "reload_appx", "reload_app ", "", "plugin:reload_app"}) {
    platform::Invocation message;
    message.command = name;
    message.reply = [](const platform::CommandResult&) {
      ADD_FAILURE() << "an unhandled command must not be answered here";
    };
    EXPECT_FALSE(shell::handle_invoke(message, app)) << name;
  }

  // Accepted: one task runs and answers, here with the refusal for another window.
  std::promise<platform::CommandResult> answered;
  platform::Invocation message;
  message.command = "reload_app";
  message.args = {{"path", "/"}};
  message.window_label = "settings";
  // The promise is captured by reference, so the test must wait for the answer before leaving this
  // scope. A second reply would make set_value throw.
  message.reply = [&](platform::CommandResult result) { answered.set_value(std::move(result)); };
  EXPECT_TRUE(shell::handle_invoke(message, app));
  auto result = answered.get_future().get();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Only the main app window can restart.");

  // A missing argument does not make the command foreign: it is still accepted, and the refusal
  // naming "path" comes through the reply.
  std::promise<platform::CommandResult> missing;
  platform::Invocation no_path;
  no_path.command = "reload_app";
  no_path.window_label = "main";
  no_path.reply = [&](platform::CommandResult r) { missing.set_value(std::move(r)); };
  EXPECT_TRUE(shell::handle_invoke(no_path, app));
  auto refused = missing.get_future().get();
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("path"), std::string::npos);
}

}  // namespace
}  // namespace kelvanor
