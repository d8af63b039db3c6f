/*
 * Keeps a tracker's file figures and its status document current from one background thread. Each
 * round resolves the configured paths again, passes what the files hold to the tracker, then
 * writes its snapshot if a path was given. Stop sets stop_ under mutex_, wakes the thread and
 * joins it.
 */
#include "platform/host/session/status_loop.h"

#include <chrono>
#include <utility>
#include <vector>

#include "platform/host/core/file_keys.h"
#include "support/dated_path.h"
#include "support/template_path.h"

void StatusLoop::Start(Host* host, StatusTracker* tracker, const vantor::analyzer::Template& tmpl,
                       const std::string& status_path, OperatorLog* log) {
  stop_ = false;
  // tmpl is captured by reference and read on the new thread, so it must outlive Start's return;
  // status_path is copied.
  thread_ = std::thread([this, host, tracker, &tmpl, status_path, log] {
    FileView watch(TemplateBesideExecutable(), tmpl);
    bool failed = false;  // told once, until a write succeeds again
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      // Unlocked during the file work, so Stop can set the flag without waiting for the round.
      lock.unlock();
      Look(host, tracker, &watch);
      std::string error;
      if (!status_path.empty() &&
          !WriteStatusFile(status_path, StatusDocument(tracker->Snapshot()), &error)) {
        if (!failed && log != nullptr) log->Warn("the status document was not written: " + error);
        failed = true;
      } else {
        failed = false;
      }
      lock.lock();
      // The predicate is tested before sleeping, so a stop set during the round ends the loop
      // without a second's delay.
      wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
    }
  });
}

void StatusLoop::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StatusLoop::Look(Host* host, StatusTracker* tracker, FileView* watch) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* key : vantor::host::kFileKeys) {
    char path[4096] = {};
    int resolved = 0;
    if (ConfiguredPath(host->config(), key, path, sizeof(path), &resolved) == PathCheck::kOk) {
      files.emplace_back(key, path);
    }
  }
  tracker->SetFiles(files);
  for (const auto& [key, path] : files) tracker->UpdateFile(watch->Look(key, path));
}
