// The Boost.Asio and Beast headers the server uses, in the order g++ 12 needs: asio's
// awaitable.hpp (Boost 1.74) uses std::exchange without including <utility>.
#pragma once

// clang-format off
#include <utility>
// clang-format on

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace kro_stored {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
}  // namespace kro_stored
