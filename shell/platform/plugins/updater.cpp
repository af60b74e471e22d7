// Signed self-update: manifest over HTTPS, package download, signature check,
// then an atomic replacement of the program file.
#include <iostream>
#include <map>
#include <mutex>

#include "platform/plugins/plugins.h"
#include "platform/updater/http.h"
#include "platform/updater/install.h"
#include "platform/updater/manifest.h"
#include "platform/updater/minisign.h"

namespace kelvanor::platform {

namespace {

using updater::Release;

// What is kept about a release between the commands, stored under the id that check returned.
struct PendingUpdate {  // NOLINT(bugprone-exception-escape): implicit members, noexcept as its members'
  Release release;
  std::optional<std::string> verified_package;  // set only after the signature verified
};

// An update moves through pending_ in three steps: check stores the release under a new id,
// download adds the verified package to that entry, and install takes the package out and removes
// the entry. The commands run in spawned tasks, so mutex_ guards the map and the id counter; it is
// not held during network or file work.
class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }

  void invoke(const std::string& command, Invocation invocation, App& app) override {
    // Unknown names are turned away before a task starts, so whatever passes the three tests
    // inside the task must be download_and_install.
    if (command != "check" && command != "download" && command != "install" && command != "download_and_install") {
      return invocation.reply(CommandResult::failure("Command plugin:updater|" + command + " not found"));
    }
    // Network work runs off the main thread; the reply finds its own way back.
    app.spawn([this, command, args = invocation.args, reply = invocation.reply, &app] {
      // The task uses this and app by reference, so both must outlive it. The catch turns an
      // exception into a failure reply, so the page still gets an answer.
      try {
        if (command == "check") return reply(check(app));
        // A missing id becomes 0, which matches no entry because ids start at 1.
        const int rid = args.value("rid", 0);
        const Json on_event = args.value("onEvent", Json());
        if (command == "download") return reply(download(app, rid, on_event));
        if (command == "install") return reply(install(app, rid));
        CommandResult downloaded = download(app, rid, on_event);
        if (!downloaded.ok) return reply(std::move(downloaded));
        reply(install(app, rid));
      } catch (const std::exception& error) {
        reply(CommandResult::failure(error.what()));
      }
    });
  }

 private:
  // Asks the endpoints in order. A failed transfer, an unexpected status or an unreadable manifest
  // moves on to the next one; the first usable answer decides, even when it says there is nothing
  // new.
  CommandResult check(App& app) {
    const auto& config = app.context().config;
    if (config.updater.endpoints.empty()) return CommandResult::failure(std::string(updater::kNoEndpoints));
    for (const auto& endpoint : config.updater.endpoints) {
      updater::HttpResponse response;
      updater::HttpOptions options{config.updater.extra_ca_file, {}};
      if (auto error = updater::https_get(endpoint, options, response)) {
        std::cerr << "[Updater] manifest fetch failed: " << *error << std::endl;
        continue;
      }
      // Status 204 means there is no update: a success with null, unlike the failure after the
      // loop, which says that no endpoint gave a usable answer.
      if (response.status == 204) return CommandResult::success(nullptr);
      if (response.status != 200) continue;
      auto parsed = updater::parse_manifest(response.body);
      if (std::holds_alternative<std::string>(parsed)) continue;
      Release release = std::get<Release>(std::move(parsed));
      if (!updater::is_newer_version(release.version, config.version)) return CommandResult::success(nullptr);
      // Copies the release's fields, so it has to be built before the release is moved into
      // pending_.
      Json metadata = {{"currentVersion", config.version},
                       {"version", release.version},
                       {"date", release.pub_date},
                       {"body", release.notes},
                       {"rawJson", release.raw}};
      std::lock_guard lock(mutex_);
      const int rid = next_rid_++;
      pending_[rid] = PendingUpdate{std::move(release), std::nullopt};
      metadata["rid"] = rid;
      return CommandResult::success(std::move(metadata));
    }
    return CommandResult::failure(std::string(updater::kInvalidRelease));
  }

  CommandResult download(App& app, int rid, const Json& on_event) {
    Release release;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(rid);
      if (it == pending_.end()) return CommandResult::failure("no update was found for this resource id");
      // Works on a copy so that the lock is released before the slow transfer.
      release = it->second.release;
    }
    const auto& config = app.context().config.updater;
    bool started = false;
    // The callback runs inside https_get, while the captured locals still exist. Chunks of 1000
    // and 500 bytes with a known total of 1500 give Started with 1500, then Progress with 1000 and
    // with 500. An empty body gives neither event.
    updater::HttpOptions options{
        config.extra_ca_file, [&](std::size_t chunk, std::optional<std::size_t> total) {
          if (!started) {
            started = true;
            app.emit_callback(
                on_event, {{"event", "Started"}, {"data", {{"contentLength", total ? Json(*total) : Json(nullptr)}}}});
          }
          app.emit_callback(on_event, {{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
        }};
    updater::HttpResponse response;
    if (auto error = updater::https_get(release.url, options, response)) {
      return CommandResult::failure("the update could not be downloaded: " + *error);
    }
    // https_get reports failed transfers only; a 404 page arrives as a normal response and has to
    // be refused here.
    if (response.status != 200) {
      return CommandResult::failure("the update could not be downloaded: HTTP status " +
                                    std::to_string(response.status));
    }
    // Checks the complete body before it is stored, so a package that fails never reaches install.
    if (auto error = updater::verify_signature(response.body, config.pubkey, release.signature)) {
      std::cerr << "[Updater] refused the update " << release.version << ": " << *error << std::endl;
      return CommandResult::failure("the update's signature is not valid: " + *error);
    }
    app.emit_callback(on_event, {{"event", "Finished"}});
    std::lock_guard lock(mutex_);
    pending_[rid].verified_package = std::move(response.body);
    return CommandResult::success();
  }

  CommandResult install(App& app, int rid) {
    std::string package;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(rid);
      if (it == pending_.end() || !it->second.verified_package) {
        return CommandResult::failure("the update has not been downloaded and verified");
      }
      package = std::move(*it->second.verified_package);
      // Moving the package out and erasing the entry under one lock lets a single install use it.
      // If the replacement then fails, the id is gone and the page must start again with check.
      pending_.erase(it);
    }
    // Changes the file on disk, not the running process; the new program takes effect at the next
    // start.
    if (auto error = updater::replace_program(app.program_path(), package)) {
      return CommandResult::failure("the update could not be installed: " + *error);
    }
    std::cerr << "[Updater] installed the update into " << app.program_path() << std::endl;
    return CommandResult::success();
  }

  std::mutex mutex_;
  std::map<int, PendingUpdate> pending_;
  int next_rid_ = 1;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace kelvanor::platform
