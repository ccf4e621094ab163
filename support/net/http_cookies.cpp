// Cookies of the HTTP message engine: the record, the received and outgoing lists,
// Cookie: parsing and Set-Cookie: lines.
#include <cstdio>
#include <cstring>

#include "velk_http.h"
#include "velk_words.h"

namespace {

// Copies text into a field of size bytes, NUL included; NULL clears the field. A text of size
// characters or more is refused with a logged message that names the setter, and the field keeps
// its old value.
int set_text(char* field, int size, const char* text, const char* setter) {
  if (text == nullptr) {
    field[0] = '\0';
    return 1;
  }
  if (strlen(text) >= static_cast<size_t>(size)) {
    velk_fixed_string message;
    message.append("Error in velk_http_cookie::");
    message.append(setter);
    message.append("() - incoming string '");
    message.append(text);
    message.append("' too long.");
    hook_debug_print(message.text, VELK_MSG_ERROR, VELK_CAT_HTTP);
    return 0;
  }
  memcpy(field, text, strlen(text) + 1);
  return 1;
}

// Searches the list in order using words_equal; the first record whose key matches is returned.
velk_http_cookie* find_cookie(velk_http_cookie* list, const char* key) {
  for (; list != nullptr; list = list->next)
    if (words_equal(list->key, key)) return list;
  return nullptr;
}

// Deletes every record and leaves the list head NULL.
void delete_list(velk_http_cookie** list) {
  while (*list != nullptr) {
    velk_http_cookie* next = (*list)->next;
    delete *list;
    *list = next;
  }
}

}  // namespace

int velk_http_cookie::set_key(const char* text) { return set_text(key, sizeof(key), text, "set_key"); }
int velk_http_cookie::set_domain(const char* text) { return set_text(domain, sizeof(domain), text, "set_domain"); }
int velk_http_cookie::set_value(const char* text) { return set_text(value, sizeof(value), text, "set_value"); }

void velk_http_data_processor_oline::delete_cookies() {
  delete_list(&received_cookies);
  delete_list(&outgoing_cookies);
}

int velk_http_data_processor_oline::set_cookie_prefix(const char* text) {
  return set_text(cookie_prefix, sizeof(cookie_prefix), text, "set_cookie_prefix");
}

// Updates the record with this key in place, or pushes a new one at the front of the list. A new
// record's key is set only once; value, domain, secure and max_age are overwritten on every call.
// A NULL value or domain clears that field.
void velk_http_data_processor_oline::store_cookie(velk_http_cookie** list, const char* key, const char* value,
                                                  const char* domain, int max_age, int secure) {
  velk_http_cookie* cookie = find_cookie(*list, key);
  if (cookie == nullptr) {
    cookie = new velk_http_cookie;
    cookie->next = *list;
    *list = cookie;
    cookie->set_key(key);
  }
  cookie->set_value(value);
  cookie->set_domain(domain);
  cookie->secure = secure;
  cookie->max_age = max_age;
}

void velk_http_data_processor_oline::set_cookie(const char* key, const char* value, const char* domain, int max_age,
                                                int secure) {
  store_cookie(&outgoing_cookies, key, value, domain, max_age, secure);
}

// Expiring a cookie means storing an outgoing record with an empty value and Max-Age 0, which
// append_set_cookie_headers sends like any other record.
void velk_http_data_processor_oline::expire_cookie(const char* key, const char* domain) {
  store_cookie(&outgoing_cookies, key, nullptr, domain, 0, 0);
}

// Received cookies carry no domain, no age and no secure flag.
void velk_http_data_processor_oline::set_received_cookie(const char* key, const char* value) {
  store_cookie(&received_cookies, key, value, nullptr, 0, 0);
}

const char* velk_http_data_processor_oline::get_received_cookie(const char* key) {
  velk_http_cookie* cookie = find_cookie(received_cookies, key);
  return cookie != nullptr ? cookie->value : nullptr;
}

const char* velk_http_data_processor_oline::get_outgoing_cookie(const char* key) {
  velk_http_cookie* cookie = find_cookie(outgoing_cookies, key);
  return cookie != nullptr ? cookie->value : nullptr;
}

// Walks a pointer to each link, so unlinking the head needs no special case. Only the first match
// is deleted, and an absent key does nothing.
void velk_http_data_processor_oline::remove_received_cookie(const char* key) {
  for (velk_http_cookie** link = &received_cookies; *link != nullptr; link = &(*link)->next) {
    if (words_equal((*link)->key, key)) {
      velk_http_cookie* gone = *link;
      *link = gone->next;
      delete gone;
      return;
    }
  }
}

// Splits the text into tokens at spaces and semicolons; the first '=' in a token divides name from
// value, and any later '=' belongs to the value. With prefix "ab_", "ab_id=7; other=1" stores id=7
// and skips other. The prefix match ignores case, the prefix is stripped, and an empty prefix
// keeps every token. The return counts stored tokens.
int velk_http_data_processor_oline::parse_cookie_header(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  int count = 0;
  const char* p = text;
  int prefix_length = static_cast<int>(strlen(cookie_prefix));
  while (*p != '\0') {
    velk_fixed_string name;
    velk_fixed_string value;
    if (*p != ' ' && *p != ';') {
      bool in_value = false;
      for (; *p != '\0' && *p != ' ' && *p != ';'; ++p) {
        if (!in_value && *p == '=') {
          in_value = true;
        } else {
          (in_value ? value : name).add_char(*p);
        }
      }
    }
    while (*p == ' ' || *p == ';') ++p;
    if (prefix_length == 0 || word_prefix_nocase(cookie_prefix, name.text)) {
      const char* key = name.length >= prefix_length ? name.text + prefix_length : "";
      store_cookie(&received_cookies, key, value.text, nullptr, 0, 0);
      ++count;
    }
  }
  return count;
}

// Appends one CRLF-ended Set-Cookie line per outgoing record, newest record first. Each line puts
// the prefix before the key and carries Path=/, HttpOnly and the record's Max-Age; Secure is added
// only when the record's flag is set.
void velk_http_data_processor_oline::append_set_cookie_headers(velk_fixed_string* text) {
  for (velk_http_cookie* cookie = outgoing_cookies; cookie != nullptr; cookie = cookie->next) {
    velk_fixed_string line;
    line.append("Set-Cookie: ");
    line.append(cookie_prefix);
    line.append(cookie->key);
    line.append("=");
    line.append(cookie->value);
    line.append(";");
    line.append(" Domain=");
    line.append(cookie->domain);
    line.append(";");
    line.append(" Path=/;");
    char max_age[64];
    snprintf(max_age, sizeof(max_age), " Max-Age=%d;", cookie->max_age);
    line.append(max_age);
    line.append(" HttpOnly");
    if (cookie->secure) line.append("; Secure");
    line.append("\r\n");
    text->append(line.text);
  }
}
