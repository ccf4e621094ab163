// HTTP/1.0 and HTTP/1.1 message engine for one connection, client and server side.
// It does no socket work: the owner feeds it received bytes (add_incoming_data) and asks
// it for the bytes to send (get_tx_data). Everything is reported through five callbacks
// that get the engine first and the owner's user pointer second. One thread per engine.
#ifndef VELK_HTTP_H
#define VELK_HTTP_H

#include "velk.h"
#include "velk_data_queue.h"

// Media type codes, the same for parsing and naming.
typedef int velk_http_content_type;
enum {
  VELK_HTTP_TEXT_PLAIN = 1,
  VELK_HTTP_TEXT_HTML = 2,
  VELK_HTTP_FORM_URLENCODED = 10,
  VELK_HTTP_APPLICATION_XML = 11,
  VELK_HTTP_APPLICATION_RSS_XML = 12,
  VELK_HTTP_APPLICATION_JSON = 13,
  VELK_HTTP_OCTET_STREAM = 14,
  VELK_HTTP_OTHER_TYPE = 99,
};

// Default bound of one received header section (start line, header lines, line ends).
enum { velk_http_default_max_header_bytes = 256 * 1024 };

// Bound of a received chunked body's framing (size lines with their extensions, the line
// ends after chunk data, the trailer section), counted over the whole body: this many
// bytes, and velk_http_chunk_framing_per_body_byte more for every body byte received so
// far. A chunk of one byte takes five bytes of framing ("1" CRLF, then CRLF), so a body of
// tiny chunks stays within it at any length, while framing that carries no body is cut off
// soon. Beyond it the message is refused like one whose header section is too long.
enum { velk_http_chunk_framing_allowance = 64 * 1024, velk_http_chunk_framing_per_body_byte = 8 };

// The media type text of a code; "binary/unknown" for codes that name none.
const char* velk_http_content_type_name(int code);

struct velk_http_data_processor_oline;

typedef void (*velk_http_closed_callback)(velk_http_data_processor_oline* engine, void* user);
typedef int (*velk_http_message_callback)(velk_http_data_processor_oline* engine, void* user);
typedef int (*velk_http_content_callback)(velk_http_data_processor_oline* engine, void* user,
                                          const unsigned char* data, int length);
// Writes 1 to max body bytes; 0 nothing ready now, -1 end of body, below -1 error.
typedef int (*velk_http_body_tx_callback)(velk_http_data_processor_oline* engine, void* user, char* buffer,
                                          int max);

// One cookie; lists are newest first.
struct velk_http_cookie {
  velk_http_cookie* next = nullptr;
  int secure = 0;
  int max_age = 0;
  char key[64];
  char domain[64];
  char value[256];

  velk_http_cookie() { key[0] = domain[0] = value[0] = '\0'; }

  int set_key(const char* text);
  int set_domain(const char* text);
  int set_value(const char* text);
};

struct velk_http_data_processor_oline {
  // Options and state flags; reset() zeroes everything from here up to sent_method
  // (max_header_bytes goes back to its default).
  int send_expect_continue;
  int force_http10;
  int allow_chunked_tx;
  // Bound of a received header section in bytes, counted from the first byte after the
  // previous message (empty lines before a start line included) to the header section's
  // empty line; a chunked body's trailer section and each chunk framing line (size line,
  // line after chunk data) count on their own. Beyond it the message is refused like one
  // with a fatal header line. reset() sets the default.
  int max_header_bytes;
  int halted;
  int discard_input;  // server side: after a 400, or behind an answer that closes, input is swallowed
  int client_mode;
  int tx_body_owed;
  int close_after_response;
  int close_after_exchange;
  int request_close;
  int tx_chunked;
  int rx_chunked;
  int rx_chunk_state;
  int rx_chunk_remaining;
  int rx_in_body;
  int rx_body_received;
  // A chunked body's trailer section is still to be read (up to its empty line).
  int rx_trailer_pending;
  // Bytes of the header section (trailer section, chunk framing line) being received, for
  // max_header_bytes.
  int rx_header_bytes;
  // Framing bytes the chunked body being received may still take (trailer section
  // included): velk_http_chunk_framing_allowance at its start, less every framing byte,
  // plus velk_http_chunk_framing_per_body_byte for every body byte.
  int rx_framing_room;

  char sent_method[32];
  velk_fixed_string line;
  int line_complete;
  int line_last_byte;
  char version_text[32];
  int version;
  int expect_continue;
  char transfer_encoding[256];
  char content_type_text[64];
  velk_http_content_type content_type;
  int status;
  char reason[256];
  char method[32];
  char host[256];
  char path[256];
  char query[256];
  int content_length;
  int line_count;
  int in_headers;
  velk_fixed_string first_line;

  void* user;
  velk_http_closed_callback connection_closed;
  velk_http_message_callback message_received;
  velk_http_message_callback message_complete;
  velk_http_content_callback content_data_received;
  velk_http_body_tx_callback content_body_get_tx_data;

  char auth_user[64];
  char auth_password[64];
  char cookie_prefix[32];
  velk_http_cookie* received_cookies;
  velk_http_cookie* outgoing_cookies;
  velk_socket_data_queue tx_queue;

  velk_http_data_processor_oline();
  ~velk_http_data_processor_oline();
  velk_http_data_processor_oline(const velk_http_data_processor_oline&) = delete;
  velk_http_data_processor_oline& operator=(const velk_http_data_processor_oline&) = delete;

  void reset();
  void reset_message();

  // Lines and their parsing.
  int read_line_bytes(const unsigned char* data, int length);
  int header_line_parse(char* text);
  int parse_request_line(char* text);
  int parse_response_line(char* text);
  int try_extract_http_version_number(const char* text);
  static int parse_content_type(const char* value);

  // Sending.
  int check_message_in_progress(const char* operation);
  int report_message_in_progress(const char* operation);
  int start_http_GET(const char* host_name, const char* target);
  int start_http_HEAD(const char* host_name, const char* target);
  int start_http_POST(const char* host_name, const char* target, int type, int length);
  int set_basic_authorization(const char* user_name, const char* password);
  int send_response(int code, int type, int length, const char* reason_text);
  int send_response_100();
  int send_response_301(const char* location);
  int send_response_400(const char* reason_text);
  int send_response_413(const char* reason_text);
  int send_response_415(const char* reason_text);
  int send_response_501();
  void append_standard_headers(velk_fixed_string* text, int is_request, int length);
  int fill_content_body();
  int get_tx_data(char* buffer, int max);
  void finish_outgoing_message();
  const char* http_version_string();

  // Receiving.
  int add_incoming_data(const unsigned char* data, int length);
  int process_incoming_data(const unsigned char* data, int length);
  int message_has_body();
  int headers_complete();
  void notify_connection_closed();
  int notify_content_data(const unsigned char* data, int length);
  int notify_message_complete();

  // Cookies.
  int set_cookie_prefix(const char* text);
  void store_cookie(velk_http_cookie** list, const char* key, const char* value, const char* domain, int max_age,
                    int secure);
  void set_cookie(const char* key, const char* value, const char* domain, int max_age, int secure);
  void expire_cookie(const char* key, const char* domain);
  void set_received_cookie(const char* key, const char* value);
  const char* get_received_cookie(const char* key);
  const char* get_outgoing_cookie(const char* key);
  void remove_received_cookie(const char* key);
  int parse_cookie_header(const char* text);
  void append_set_cookie_headers(velk_fixed_string* text);

private:
  void close_step();
  void empty_line();
  int fail();
  void end_of_message_close();
  int refuse_message();
  int header_bytes_over(int used);
  int chunk_framing_over(int used);
  int queue_fixed_response(const char* operation, const char* status_line, const char* extra_line);
  int queue_request(const char* operation, const char* verb, const char* host_name, const char* target,
                    int escape_target, int type, int length);
  void delete_cookies();
};

#endif
