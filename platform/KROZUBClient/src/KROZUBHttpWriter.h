// KROZUBHttpWriter: the bytes of one new stream, sent to a store server (PUT
// A/streams/NAME, joined to a batch with X-KRO-Batch) as Write is called.
//
// The first 64 KiB are held: a stream that small goes in one request at Commit, its MD5
// then in the X-KRO-MD5 header, and is sent again (with backoff) when the server could
// not take it. A larger stream starts its request when the held bytes run over and is
// pushed through as the caller writes; it is repeated only while none of its bytes has
// left (a refused connection, a 503 before the body), since the caller's earlier bytes
// cannot be had again. Identity bytes go with Content-Length (their size) when the MD5
// is known at the start, else chunked with the MD5 as the trailer X-KRO-MD5; deflated
// bytes always go chunked with Content-Encoding: deflate. "Expect: 100-continue" is
// asked for streams of 1 MiB and more. A writer dropped without Commit cuts its request,
// so the server stores nothing.
//
// A session the server forgot (401) is made again and the request repeated while every
// byte sent is still at hand: the held bytes and those of the Write under way (the
// server answers before it reads a body byte, and before "100 Continue" for 1 MiB and
// more). Later, or in a batch (whose streams went with the session), the put fails with
// KRO_E_ZUB_RETRYABLE and words saying nothing was stored. A 409 (size or MD5 not what
// was announced) names what was announced and, when the answer says, what arrived
// (then also in Commit's stored).
//
// Failures: the codes of KROZUBStreamWriter and KROZUBStoreConnection, recorded for the
// calling thread; a failure spends the writer. Not thread-safe; must not outlive its
// connection.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KROZUBHttpExchange.h"
#include "KROZUBHttpRetry.h"
#include "KROZUBHttpSessionUse.h"
#include "KROZUBStoreConnection.h"

class KROZUBHttpConnection;

class KROZUBHttpWriter final : public KROZUBStreamWriter {
 public:
  // A writer for request under the connection's session, made first (null on failure:
  // E_ACCESSDENIED and the codes of the connection).
  static HRESULT Begin(KROZUBHttpConnection& connection, const KROZUBPutRequest& request,
                       std::unique_ptr<KROZUBStreamWriter>& writer);
  // A writer for request joined to batch, under batchCredential, the session the batch
  // was made in (null on failure: E_OUTOFMEMORY).
  static HRESULT BeginInBatch(KROZUBHttpConnection& connection, const KROZUBPutRequest& request,
                              std::string batch, std::string batchCredential,
                              std::unique_ptr<KROZUBStreamWriter>& writer);

  KROZUBHttpWriter(KROZUBHttpConnection& connection, KROZUBPutRequest request, std::string batch,
                   std::string credential);
  ~KROZUBHttpWriter() override;

  HRESULT Write(const void* data, std::size_t size) override;
  HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) override;

 private:
  // The request, with md5 in its header when given.
  KROZUBHttpExchange::Request MakeRequest(const KROMD5* md5) const;
  // Starts the request and hands it the held bytes, then size bytes of data, again while
  // that is safe and retry allows.
  HRESULT Start(const KROMD5* md5, KROZUBHttpRetry& retry, const void* data, std::size_t size);
  // The answer of the finished request into stored.
  HRESULT Answer(KROZUBStreamInfo& stored);
  // After the failure hr of a request whose bytes are all at hand: true when it is to be
  // sent again under a new session; else hr is the failure to report.
  bool Renewed(HRESULT& hr);
  // The failure hr of a request whose bytes are no longer all at hand, worded for a
  // session the server forgot.
  HRESULT Refused(HRESULT hr);
  // The failure hr of a 409 answer with body, its text naming what was announced and
  // what arrived (into stored) as far as the answer says.
  HRESULT Mismatch(HRESULT hr, const std::string& body, KROZUBStreamInfo& stored) const;
  std::string What() const;
  HRESULT Spend(HRESULT hr);
  HRESULT Fail(HRESULT hr, const std::string& what);

  KROZUBHttpConnection& _connection;
  const KROZUBPutRequest _request;
  const std::string _batch;
  KROZUBHttpSessionUse _session;  // when not in a batch
  std::string _credential;
  const std::string _path;
  std::unique_ptr<KROZUBHttpExchange> _exchange;
  bool _headerMd5 = false;         // the request carries X-KRO-MD5
  std::optional<KROMD5> _sentMd5;  // announced in the header or the trailer
  std::string _held;
  std::uint64_t _written = 0;
  HRESULT _failure = S_OK;
  bool _committed = false;
};
