// KROBenchS3Batch: one batch of many small streams put into an S3 store, timed.
//
//   KROBenchS3Batch S3_ENV [FILES [BYTES [ROUNDS [announced]]]]
//
// S3_ENV is the s3.env that scripts/ceph-s3.sh wrote (endpoint, bucket, key pair). Each
// round writes FILES streams of BYTES (2000 of 16384) through one batch of a store of
// its own (prefix bench-batch/PID-ROUND) and commits it; it prints the round's wall time,
// split into the writers' part and the batch's Commit. The requests the service counted
// are read beside it by scripts/bench-s3-batch.sh. With "announced" each writer is begun
// with the stream's size and MD5, as the store server begins one whose client sent them
// (a stream longer than a part then goes straight under its name). Exits with 1 when a stream
// failed, 2 for a bad command line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KROMD5Builder.h"
#include "KROS3EnvFile.h"
#include "KROThreadError.h"
#include "KROZUBS3Credentials.h"
#include "KROZUBS3StoreBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

bool Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "KROBenchS3Batch: %s\n",
               KROThreadError::TextFor(hr, KROUnicodeString(what)).str().c_str());
  return false;
}

// Stream i's bytes in data.
void Fill(std::vector<char>& data, long i) {
  for (std::size_t at = 0; at < data.size(); at += 4096) data[at] = static_cast<char>(i + at);
}

bool Round(KROZUBStoreBackend& backend, long files, long bytes, bool announce) {
  std::vector<char> data(static_cast<std::size_t>(bytes));
  // What a client announces is known before the put begins: not part of the time.
  std::vector<KROZUBStreamInfo> announced(files, {data.size(), KROMD5::DEFAULT_KROMD5});
  for (long i = 0; announce && i < files; ++i) {
    Fill(data, i);
    KROMD5Builder md5;
    if (FAILED(md5.Update(data.data(), data.size())) || FAILED(md5.Finish(announced[i].md5))) {
      return Fail("the MD5", E_FAIL);
    }
  }
  const Clock::time_point start = Clock::now();
  std::unique_ptr<KROZUBStoreBatch> batch;
  HRESULT hr = backend.BeginBatch(batch);
  if (FAILED(hr)) return Fail("BeginBatch", hr);
  for (long i = 0; i < files; ++i) {
    Fill(data, i);
    std::unique_ptr<KROZUBStreamWriter> writer;
    hr = batch->BeginPut(KROUnicodeString("s_" + std::to_string(i)), &announced[i], writer);
    if (SUCCEEDED(hr)) hr = writer->Write(data.data(), data.size());
    if (SUCCEEDED(hr)) hr = writer->Commit({data.size(), KROMD5::DEFAULT_KROMD5});
    if (FAILED(hr)) return Fail("a writer", hr);
  }
  const double written = Seconds(start);
  std::vector<KROZUBBatchResult> results;
  hr = batch->Commit(results);
  const double total = Seconds(start);
  if (FAILED(hr)) return Fail("the batch's Commit", hr);
  std::printf("batch of %ld x %ld bytes: %.3f s (writers %.3f s, Commit %.3f s), %.0f streams/s\n",
              files, bytes, total, written, total - written, static_cast<double>(files) / total);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 6 || (argc == 6 && std::string(argv[5]) != "announced")) {
    std::fprintf(stderr, "usage: KROBenchS3Batch S3_ENV [FILES [BYTES [ROUNDS [announced]]]]\n");
    return 2;
  }
  const bool announce = argc == 6;
  const long files = argc > 2 ? std::atol(argv[2]) : 2000;
  const long bytes = argc > 3 ? std::atol(argv[3]) : 16384;
  const long rounds = argc > 4 ? std::atol(argv[4]) : 1;
  if (files < 1 || bytes < 0 || rounds < 1) {
    std::fprintf(stderr, "KROBenchS3Batch: FILES and ROUNDS from 1, BYTES from 0\n");
    return 2;
  }
  std::map<std::string, std::string> env = kro_test::ReadS3Env(argv[1]);
  KROZUBS3Credentials credentials;
  credentials.accessKey = env["KRO_S3_ACCESS_KEY"];
  credentials.secretKey = env["KRO_S3_SECRET_KEY"];
  for (long round = 0; round < rounds; ++round) {
    const std::string url = "s3://" + env["KRO_S3_BUCKET"] + "/bench-batch/" +
                            std::to_string(::getpid()) + "-" + std::to_string(round) +
                            "?endpoint=" + env["KRO_S3_ENDPOINT"] +
                            "&region=" + env["KRO_S3_REGION"];
    std::unique_ptr<KROZUBStoreBackend> backend;
    const HRESULT hr = KROZUBS3StoreBackend::Open(url, credentials, backend);
    if (FAILED(hr)) {
      Fail("opening the store", hr);
      return 1;
    }
    if (!Round(*backend, files, bytes, announce)) return 1;
  }
  return 0;
}
