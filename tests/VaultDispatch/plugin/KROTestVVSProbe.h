// What the test plug-in records, readable by a program that loaded it: the program
// looks up KROTestVVS_Probe with dlsym and talks to the plug-in's probe through this
// header-only interface (neither side links the other).
#pragma once

#include <string>
#include <vector>

class KROVVSTransaction;

struct KROTestVVSInitCall {
  std::string label;  // property "label", "" when absent
  std::string note;   // property "note", "" when absent
};

struct KROTestVVSOpenCall {
  std::string label;  // the label of the component that answered
  std::string url;    // the URL's text form
  const KROVVSTransaction* transaction;
};

class KROTestVVSProbe {
 public:
  virtual int LiveComponents() const = 0;
  virtual std::vector<KROTestVVSInitCall> InitCalls() const = 0;
  virtual std::vector<KROTestVVSOpenCall> OpenCalls() const = 0;
  // The stream stored under a URL's text form by a Close after writing; false if none.
  virtual bool Stored(const std::string& url, std::string& content) const = 0;
  virtual void Store(const std::string& url, const std::string& content) = 0;
  // The largest count any WriteAt was given since the last Reset.
  virtual unsigned long LargestWrite() const = 0;
  // Forgets the calls, the streams and the largest write (not the live components).
  virtual void Reset() = 0;

 protected:
  virtual ~KROTestVVSProbe() = default;
};

extern "C" {
// The plug-in's probe (lives as long as the process).
KROTestVVSProbe* KROTestVVS_Probe();
}
