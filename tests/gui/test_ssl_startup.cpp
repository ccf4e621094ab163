// The TLS start-up check: success is silent, a broken set-up is logged and reported.
#include <gtest/gtest.h>

#include <string>

#include "gui_test_helpers.h"
#include "velk_ssl_startup.h"
#include "velk_tls.h"

namespace {

const char broken[] = "Boot failed, SSL startup is broken.\n";

TEST(SslStartup, SucceedsSilently) {
  int result = -1;
  std::string log = capture_log(3, [&] { result = velk_ssl_startup(); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(log, "");
  EXPECT_NE(velk_ssl.context, nullptr);

  // A second call sets up a new context in place of the first: a setting made on the first
  // one is gone. The test keeps a reference to the first, so its address stays taken.
  SSL_CTX* first = velk_ssl.context;
  SSL_CTX_up_ref(first);
  SSL_CTX_set_verify_depth(first, 7);
  log = capture_log(3, [&] { result = velk_ssl_startup(); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(log, "");
  ASSERT_NE(velk_ssl.context, nullptr);
  EXPECT_NE(velk_ssl.context, first);
  EXPECT_NE(SSL_CTX_get_verify_depth(velk_ssl.context), 7);
  SSL_CTX_free(first);
}

TEST(SslStartup, ABrokenSetUpIsLoggedAboveLevelZero) {
  velk_ssl_set_certificate_file("/nonexistent/velk_test_certificate.pem");
  int result = -1;
  std::string log = capture_log(1, [&] { result = velk_ssl_startup(); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(log.rfind("Error in init_ssl(), unable to load server certificate from file "
                      "'/nonexistent/velk_test_certificate.pem'.\n",
                      0),
            0u)
      << log;
  ASSERT_GE(log.size(), sizeof(broken) - 1);
  EXPECT_EQ(log.substr(log.size() - (sizeof(broken) - 1)), broken);

  log = capture_log(0, [&] { result = velk_ssl_startup(); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(log, "");
  velk_ssl_set_certificate_file(nullptr);
}

}  // namespace
