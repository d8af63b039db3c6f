// OS seam of the plug-in: threads, mutexes, local time, ticks, sleep, executable path and file
// tests. The plug-in calls the operating system only through this header.
#ifndef VANTOR_EXTERNAL_OSAL_H_
#define VANTOR_EXTERNAL_OSAL_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <mutex>

struct OsDateTime {
  int year;
  int month;  // 1..12
  int day;    // 1..31
  int hour;
  int minute;
  int second;
  int millisecond;
};

// The local date and time, from the clock tests can replace (platform/osal/os_clock.h).
void OsGetLocalTime(OsDateTime* out);
// Milliseconds since an arbitrary start; wraps around after 2^32.
uint32_t OsGetTickCount();
void OsSleep(uint32_t milliseconds);

// Full path of the running program's executable (not of this library), terminated.
// Returns its length, or -1 when it is unknown or does not fit.
int OsGetExecutablePath(char* buffer, size_t size);
// The separator between directory and file names of this platform.
char OsPathSeparator();

// True when a file (not a directory) exists at path; the file is not opened.
bool OsFileExists(const char* path);
// True when the file can be opened for reading (it is closed again at once).
bool OsCanOpenForRead(const char* path);
// What is at path, for a log line ("a regular file", "nothing", "a directory", "a FIFO",
// "a device", "a socket", "unreadable"); never blocks.
const char* OsFileKind(const char* path);

class CThreadMutex {
 public:
  CThreadMutex() = default;
  CThreadMutex(const CThreadMutex&) = delete;
  CThreadMutex& operator=(const CThreadMutex&) = delete;

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  bool TryLock() { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

// Holds a CThreadMutex for the life of the scope.
class CAutoMutex {
 public:
  explicit CAutoMutex(CThreadMutex* mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~CAutoMutex() { mutex_->Unlock(); }
  CAutoMutex(const CAutoMutex&) = delete;
  CAutoMutex& operator=(const CAutoMutex&) = delete;

 private:
  CThreadMutex* mutex_;
};

// A thread that runs the virtual Run until it returns. A derived class must call
// Stop(kWaitForever) in its own destructor: Run must not outlive the object it belongs to.
class CThread {
 public:
  static constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

  CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  virtual ~CThread();

  // Asks Run to finish and waits up to limitMs for it. 0 when the thread is not running
  // any more, -1 when it still runs after the limit (a later Stop can wait again).
  virtual int Stop(uint32_t limitMs);
  // Wakes the thread from Wait.
  virtual void Signal();
  virtual int Run() = 0;

  // Starts Run on a new thread with the terminate request cleared. -1 when the previous
  // Run has not returned yet (no second thread is made) or the thread cannot be created.
  int Start();
  // Sets the terminate request without waiting.
  void Terminate();
  bool IsTerminated() const;
  bool IsRunning() const;

 protected:
  // Waits up to milliseconds, less when signalled or asked to terminate.
  void Wait(uint32_t milliseconds);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

#endif  // VANTOR_EXTERNAL_OSAL_H_
