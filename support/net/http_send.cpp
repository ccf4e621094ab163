// HTTP message engine, sending side: requests, responses, the body pump and the hand-over
// of queued bytes to the transport.
#include <cstdio>
#include <cstring>

#include "velk_base64.h"
#include "velk_http.h"
#include "velk_words.h"

namespace {

// Size of the stack buffer for each pull from content_body_get_tx_data, and so also the largest
// chunk sent.
const int body_block = 8192;

void append_number(velk_fixed_string* text, const char* format, int value) {
  char buffer[64];
  snprintf(buffer, sizeof(buffer), format, value);
  text->append(buffer);
}

}  // namespace

// The received version is not consulted here: only force_http10 picks HTTP/1.0.
const char* velk_http_data_processor_oline::http_version_string() { return force_http10 ? "HTTP/1.0" : "HTTP/1.1"; }

int velk_http_data_processor_oline::report_message_in_progress(const char* operation) {
  velk_fixed_string message;
  message.append("Error in velk_http_data_processor_oline, attempt to '");
  message.append(operation);
  message.append("' without completing previous message.");
  hook_debug_print(message.text, VELK_MSG_ERROR, VELK_CAT_HTTP);
  return 1;
}

// A nonzero result blocks a new message: silently when the engine is halted or closes after this
// exchange, and with an error while a known body length is still owed. A body of unknown length
// (tx_body_owed below 0) does not block.
int velk_http_data_processor_oline::check_message_in_progress(const char* operation) {
  if (close_after_exchange || halted) return 1;
  if (tx_body_owed > 0) return report_message_in_progress(operation);
  return 0;
}

// Picks the body framing: length 0 gives "Content-Length: 0"; otherwise chunked coding when it is
// allowed, the last received version is above 1.0 and force_http10 is clear; otherwise a fixed
// length when one is known. Example: length -1 without chunking gives no length header, and a
// response then closes the connection after it.
void velk_http_data_processor_oline::append_standard_headers(velk_fixed_string* text, int is_request, int length) {
  tx_chunked = 0;
  if (length == 0) {
    text->append("Content-Length: 0\r\n");
  } else if (allow_chunked_tx && version > 10 && !force_http10) {
    text->append("Transfer-Encoding: chunked\r\n");
    tx_chunked = 1;
  } else if (length > 0) {
    append_number(text, "Content-Length: %d\r\n", length);
  }
  if (is_request) {
    if (auth_user[0] != '\0' || auth_password[0] != '\0') {
      velk_fixed_string credentials;
      credentials.append(auth_user);
      credentials.append(":");
      credentials.append(auth_password);
      text->append("Authorization: Basic ");
      base64_encode_string_append(text, credentials.text);
      text->append("\r\n");
      // Clears the joined user:password text once it is encoded.
      memset(credentials.text, 0, sizeof(credentials.text));
    }
    text->append("Accept-Encoding: identity\r\n");
    if (send_expect_continue) text->append("Expect: 100-continue\r\n");
    // close_after_exchange makes end_of_message_close close the connection after the final
    // response, and it blocks further requests through check_message_in_progress.
    if (request_close || version <= 10 || force_http10) {
      text->append("Connection: close\r\n");
      close_after_exchange = 1;
    }
  } else if (request_close || version <= 10 || force_http10 || (length < 0 && !tx_chunked)) {
    // A body without a fixed length ends with the connection, unless it is sent chunked.
    text->append("Connection: close\r\n");
    close_after_response = 1;
  }
}

// Builds the whole request head in one string and queues it. sent_method keeps the verb for
// message_has_body's HEAD rule, and client_mode makes the receive side expect responses. A null or
// empty target sends "/", and type 0 leaves out Content-Type.
int velk_http_data_processor_oline::queue_request(const char* operation, const char* verb, const char* host_name,
                                                  const char* target, int escape_target, int type, int length) {
  if (check_message_in_progress(operation)) return 0;
  memset(sent_method, 0, sizeof(sent_method));
  strncpy(sent_method, verb, sizeof(sent_method) - 1);
  velk_fixed_string text;
  text.append(verb);
  text.append(" ");
  if (target == nullptr || target[0] == '\0') {
    text.append("/");
  } else if (escape_target) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(target); *p != '\0'; ++p) {
      char piece[4];
      if (*p >= '!' && *p <= '~') {
        piece[0] = static_cast<char>(*p);
        piece[1] = '\0';
      } else {
        // Bytes outside '!'..'~' go out as lower-case %xx, so a blank becomes "%20"; piece holds
        // those three characters and the NUL.
        snprintf(piece, sizeof(piece), "%%%02x", *p);
      }
      text.append(piece);
    }
  } else {
    text.append(target);
  }
  text.append(" ");
  text.append(http_version_string());
  text.append("\r\nHost: ");
  text.append(host_name);
  text.append("\r\n");
  if (type != 0) {
    text.append("Content-Type: ");
    text.append(velk_http_content_type_name(type));
    text.append("; charset=utf-8\r\n");
  }
  append_standard_headers(&text, 1, length);
  append_set_cookie_headers(&text);
  text.append("\r\n");
  tx_queue.put_string(text.text);
  client_mode = 1;
  return 1;
}

// The target is percent-escaped, and length 0 sends "Content-Length: 0".
int velk_http_data_processor_oline::start_http_GET(const char* host_name, const char* target) {
  return queue_request("start_http_GET", "GET", host_name, target, 1, 0, 0);
}

// Unlike GET, the target is sent exactly as given.
int velk_http_data_processor_oline::start_http_HEAD(const char* host_name, const char* target) {
  return queue_request("start_http_HEAD", "HEAD", host_name, target, 0, 0, 0);
}

int velk_http_data_processor_oline::start_http_POST(const char* host_name, const char* target, int type,
                                                    int length) {
  // A POST always names its media type; code 0 names "binary/unknown" like any unknown code.
  if (!queue_request("start_http_POST", "POST", host_name, target, 0, type == 0 ? -1 : type, length)) return 0;
  // fill_content_body then queues as much of the body as the callback yields now; get_tx_data
  // pulls the rest later.
  tx_body_owed = length;
  return fill_content_body();
}

// Both fields are cleared first, so a null argument clears that credential; an over-long value is
// kept cut short and makes the result 0. Requests carry the pair in an Authorization header while
// either field is set.
int velk_http_data_processor_oline::set_basic_authorization(const char* user_name, const char* password) {
  auth_user[0] = '\0';
  auth_password[0] = '\0';
  int result = 1;
  // Credentials are never written to the log: an over-long one is named, not shown.
  if (user_name != nullptr) {
    strncpy(auth_user, user_name, sizeof(auth_user) - 1);
    auth_user[sizeof(auth_user) - 1] = '\0';
    if (strlen(user_name) > sizeof(auth_user) - 1) {
      hook_debug_print("Error in velk_http_data_processor_oline::set_basic_authorization(), user name too long.",
                       VELK_MSG_ERROR, VELK_CAT_HTTP);
      result = 0;
    }
  }
  if (password != nullptr) {
    strncpy(auth_password, password, sizeof(auth_password) - 1);
    auth_password[sizeof(auth_password) - 1] = '\0';
    if (strlen(password) > sizeof(auth_password) - 1) {
      hook_debug_print("Error in velk_http_data_processor_oline::set_basic_authorization(), password too long.",
                       VELK_MSG_ERROR, VELK_CAT_HTTP);
      result = 0;
    }
  }
  return result;
}

int velk_http_data_processor_oline::send_response(int code, int type, int length, const char* reason_text) {
  if (check_message_in_progress("send_response")) return 0;
  velk_fixed_string text;
  text.append(http_version_string());
  append_number(&text, " %d ", code);
  text.append(reason_text);
  text.append("\r\nContent-Type: ");
  text.append(velk_http_content_type_name(type));
  text.append("; charset=utf-8\r\n");
  append_standard_headers(&text, 0, length);
  append_set_cookie_headers(&text);
  text.append("\r\n");
  tx_queue.put_string(text.text);
  // For a HEAD request no body is pulled, although the head still announces the length.
  tx_body_owed = words_equal(method, "HEAD") ? 0 : length;
  return fill_content_body();
}

// Bodyless responses: status_line must start with a blank because it follows the version directly,
// and the framing is "Content-Length: 0"; no cookies are added.
int velk_http_data_processor_oline::queue_fixed_response(const char* operation, const char* status_line,
                                                         const char* extra_line) {
  if (check_message_in_progress(operation)) return 0;
  velk_fixed_string text;
  text.append(http_version_string());
  text.append(status_line);
  text.append("\r\n");
  if (extra_line != nullptr) {
    text.append(extra_line);
    text.append("\r\n");
  }
  append_standard_headers(&text, 0, 0);
  text.append("\r\n");
  tx_queue.put_string(text.text);
  return 1;
}

// headers_complete queues this for an HTTP/1.1 PUT, POST or Expect: 100-continue request before
// its body is read.
int velk_http_data_processor_oline::send_response_100() {
  return queue_fixed_response("send_response_100", " 100 continue", nullptr);
}

int velk_http_data_processor_oline::send_response_301(const char* location) {
  velk_fixed_string extra;
  extra.append("Location: ");
  extra.append(location);
  return queue_fixed_response("send_response_301", " 301 Moved Permanently", extra.text);
}

int velk_http_data_processor_oline::send_response_400(const char* reason_text) {
  if (check_message_in_progress("send_response_400")) return 0;
  velk_fixed_string status_line;
  status_line.append(" 400 ");
  status_line.append(reason_text == nullptr || reason_text[0] == '\0' ? "Bad request" : reason_text);
  // Set before queuing, so append_standard_headers adds Connection: close and the connection ends
  // after this answer.
  request_close = 1;
  return queue_fixed_response("send_response_400", status_line.text, nullptr);
}

int velk_http_data_processor_oline::send_response_413(const char* reason_text) {
  velk_fixed_string status_line;
  status_line.append(" 413 ");
  status_line.append(reason_text == nullptr || reason_text[0] == '\0' ? "Content Body Too Large" : reason_text);
  return queue_fixed_response("send_response_413", status_line.text, nullptr);
}

int velk_http_data_processor_oline::send_response_415(const char* reason_text) {
  velk_fixed_string status_line;
  status_line.append(" 415 ");
  status_line.append(reason_text == nullptr || reason_text[0] == '\0' ? "Content Body in Unsupported Format"
                                                                      : reason_text);
  return queue_fixed_response("send_response_415", status_line.text, nullptr);
}

int velk_http_data_processor_oline::send_response_501() {
  return queue_fixed_response("send_response_501", " 501 Unimplemented", nullptr);
}

// Pulls body bytes from content_body_get_tx_data until the owed length is queued. The callback
// returns a count, 0 for nothing yet (get_tx_data asks again later) or -1 for the end; a value
// below -1 or above what was asked for fails with 0.
int velk_http_data_processor_oline::fill_content_body() {
  if (tx_body_owed == 0) return 1;
  if (content_body_get_tx_data == nullptr) {
    hook_debug_print("Error in velk_http_data_processor_oline::fill_content_body(), tx callback function was NULL.",
                     VELK_MSG_ERROR, VELK_CAT_HTTP);
    return 0;
  }
  char buffer[body_block];
  for (;;) {
    // A known remainder under one block is asked for exactly: 10000 owed asks for 8192, then 1808.
    // An unknown length asks for full blocks.
    int asked = (tx_body_owed >= 1 && tx_body_owed < body_block) ? tx_body_owed : body_block;
    int k = content_body_get_tx_data(this, user, buffer, asked);
    // A count above what was asked for is as wrong as an error code: nothing is copied.
    if (k < -1 || k > asked) return 0;
    if (k == 0) return 1;
    if (k == -1) {
      if (tx_chunked) {
        tx_queue.put_string("0\r\n\r\n");
        tx_body_owed = 0;
        tx_chunked = 0;
        return 1;
      }
      // Without chunking, an early end is a failure while known bytes are still owed; a body of
      // unknown length ends here.
      return tx_body_owed <= 0 ? 1 : 0;
    }
    if (tx_chunked) {
      char size_line[32];
      // The chunk size is in hexadecimal: 300 bytes give "12c\r\n".
      snprintf(size_line, sizeof(size_line), "%x\r\n", static_cast<unsigned>(k));
      tx_queue.put_string(size_line);
    }
    tx_queue.put_data(buffer, k);
    // An unknown (negative) length is never counted down.
    if (tx_body_owed > 0) tx_body_owed -= k;
    if (tx_chunked) tx_queue.put_string("\r\n");
    if (tx_body_owed == 0) {
      if (tx_chunked) {
        tx_queue.put_string("0\r\n\r\n");
        tx_chunked = 0;
      }
      return 1;
    }
  }
}

// Tops up the body, then hands queued bytes to the transport. With nothing left it returns 0, runs
// a pending close, and halts an engine that discards input, so input refused after a 400 ends with
// that answer.
int velk_http_data_processor_oline::get_tx_data(char* buffer, int max) {
  if (max < 1 || halted || buffer == nullptr) return -1;
  if (tx_body_owed != 0 && !fill_content_body()) return -1;
  if (rx_in_body || !tx_queue.is_empty()) return tx_queue.read_block(buffer, max);
  if (close_after_response) close_step();
  if (discard_input) halted = 1;
  return 0;
}

void velk_http_data_processor_oline::finish_outgoing_message() {
  if (halted) return;
  // A body without a fixed length that is still open in chunked coding gets its last chunk.
  if (tx_chunked && tx_body_owed < 0) {
    tx_queue.put_string("0\r\n\r\n");
    tx_body_owed = 0;
    tx_chunked = 0;
  }
  // A body without Content-Length never completes in process_incoming_data, so one under way with
  // bytes received is reported complete here.
  if (rx_in_body && rx_body_received > 0) {
    if (message_complete != nullptr) message_complete(this, user);
    in_headers = 0;
  }
}
