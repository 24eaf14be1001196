// The S3 endpoint the Ceph tests talk to: the cluster given by KRO_S3_ENV (the path of
// an s3.env that scripts/ceph-s3.sh wrote), else one brought up for this program in a
// temporary folder and stopped (by the script's pid files) when the program ends. Every
// test is skipped, saying why, when no cluster can be had (no root and no packages).
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KROS3EnvFile.h"
#include "KROTestSupport.h"
#include "KROZUBS3Connection.h"
#include "KROZUBS3Credentials.h"
#include "KROZUBS3Request.h"
#include "KROZUBS3StagedObject.h"
#include "KROZUBS3StoreUrl.h"
#include "KROZUBS3Xml.h"

extern char** environ;

namespace kro_s3_test {

// The settings of the cluster, once the environment is set up.
struct Cluster {
  std::string endpoint, region, bucket;
  KROZUBS3Credentials credentials;
};

inline Cluster& TheCluster() {
  static Cluster cluster;
  return cluster;
}

// The backend URL of a store under prefix in the test bucket.
inline std::string StoreUrl(const std::string& prefix) {
  const Cluster& c = TheCluster();
  return "s3://" + c.bucket + "/" + prefix + "?endpoint=" + c.endpoint + "&region=" + c.region;
}

// A connection to the store under prefix, for looking behind the backend's back.
inline std::shared_ptr<const KROZUBS3Connection> ConnectionTo(const std::string& prefix) {
  KROZUBS3StoreUrl url;
  if (FAILED(KROZUBS3StoreUrl::Parse(StoreUrl(prefix), url))) return nullptr;
  return std::make_shared<const KROZUBS3Connection>(url, TheCluster().credentials);
}

// What a store left of its own: the keys of its staged objects, and "upload KEY" for each
// multipart upload not finished under its prefix; "<listing failed>" when it cannot tell.
inline std::vector<std::string> Leftovers(const KROZUBS3Connection& connection) {
  std::vector<std::string> found;
  KROZUBS3Reply reply;
  KROZUBS3Request staged(connection, "GET", "",
                         "list-type=2&prefix=" + KROZUBS3Request::QueryValue(
                                                     KROZUBS3StagedObject::KeyPrefix(connection)));
  if (FAILED(staged.Perform(reply, "Listing", KROUnicodeString()))) return {"<listing failed>"};
  for (const std::string& key : KROZUBS3Xml::All(reply.text, "Key")) found.push_back(key);
  KROZUBS3Request uploads(
      connection, "GET", "",
      "prefix=" + KROZUBS3Request::QueryValue(connection.KeyOf("")) + "&uploads=");
  if (FAILED(uploads.Perform(reply, "Listing", KROUnicodeString()))) return {"<listing failed>"};
  for (const std::string& key : KROZUBS3Xml::All(reply.text, "Key"))
    found.push_back("upload " + key);
  return found;
}

class ClusterEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    std::string envFile;
    if (const char* given = std::getenv("KRO_S3_ENV"); given != nullptr && *given != '\0') {
      envFile = given;
    } else {
      char pattern[] = "/tmp/kro-ceph-XXXXXX";
      ASSERT_NE(nullptr, ::mkdtemp(pattern));
      _dir = pattern;
      const int status = Run("up");
      if (status == 77) GTEST_SKIP() << "no Ceph cluster: " KRO_CEPH_SCRIPT " up skipped";
      ASSERT_EQ(0, status) << KRO_CEPH_SCRIPT " up " << _dir << " failed";
      envFile = _dir + "/s3.env";
    }
    std::map<std::string, std::string> values = kro_test::ReadS3Env(envFile);
    Cluster& c = TheCluster();
    c.endpoint = values["KRO_S3_ENDPOINT"];
    c.region = values["KRO_S3_REGION"];
    c.bucket = values["KRO_S3_BUCKET"];
    c.credentials.accessKey = values["KRO_S3_ACCESS_KEY"];
    c.credentials.secretKey = values["KRO_S3_SECRET_KEY"];
    ASSERT_FALSE(c.endpoint.empty() || c.credentials.secretKey.empty())
        << "no S3 settings in " << envFile;
  }

  void TearDown() override {
    if (_dir.empty()) return;
    EXPECT_EQ(0, Run("down")) << KRO_CEPH_SCRIPT " down " << _dir << " failed";
    std::error_code ignored;
    std::filesystem::remove_all(_dir, ignored);
  }

 private:
  // The script's exit status for "ACTION _dir" (-1 when it could not run).
  int Run(const char* action) const {
    const char* argv[] = {KRO_CEPH_SCRIPT, action, _dir.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, KRO_CEPH_SCRIPT, nullptr, nullptr, const_cast<char**>(argv), environ) !=
        0) {
      return -1;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string _dir;  // the cluster this program brought up, if any
};

// One cluster for the whole program, whichever of its sources include this.
inline const testing::Environment* const kCluster =
    testing::AddGlobalTestEnvironment(new ClusterEnvironment);

}  // namespace kro_s3_test
