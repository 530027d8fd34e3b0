/*
 * Turns the command line into a configuration in one pass from left to right, without opening a
 * file. Options set fields as they are met, while other words are collected and become input,
 * output and cutoff only after the loop. Help, version and the first error return at once with a
 * status of 0 or more, which tells the caller to print the message and end; a status left at -1
 * means go on.
 */
#include "options.h"

#include <algorithm>
#include <climits>

#include "messages.h"

namespace kestravin {

namespace {

bool parse_count(const std::string& text, int64_t limit, int64_t& value) {
  // Eighteen digits stay below 10^18, so the sum can't overflow int64_t; leading zeros count
  // towards the eighteen.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= limit;
}

parsed_options stop(int status, const std::string& message) {
  parsed_options r;
  r.status = status;
  r.message = message;
  return r;
}

parsed_options bad(const std::string& what) { return stop(255, what + "\n" + syntax_lines); }

}  // namespace

parsed_options parse_options(const std::vector<std::string>& args) {
  parsed_options r;
  run_config& config = r.config;
  std::vector<std::string> positional;
  bool options_done = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (options_done) {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      return stop(0, help_text);
    } else if (arg == "--version") {
      return stop(0, version_line());
    } else if (arg == "-q" || arg == "--quiet") {
      config.quiet = true;
    } else if (arg == "--resume") {
      config.resume = true;
    } else if (arg == "-t" || arg == "--threads" || arg.rfind("--threads=", 0) == 0) {
      std::string value;
      // "--threads" is nine characters, so index 9 holds the '=' of the joined form and the value
      // starts at 10.
      if (arg.size() > 9 && arg[9] == '=') {
        value = arg.substr(10);
      } else if (k + 1 < args.size()) {
        value = args[++k];
      } else {
        return bad("missing value for " + arg);
      }
      int64_t count;
      if (!parse_count(value, 4096, count)) return bad("invalid thread count '" + value + "' (expected 0 to 4096)");
      config.threads = static_cast<int32_t>(count);
    } else if (arg == "--part") {
      if (k + 1 >= args.size()) return bad("missing value for --part");
      const std::string& value = args[++k];
      const size_t slash = value.find('/');
      int64_t part = 0, parts = 0;
      // N = 0 needs no test of its own: K is at least 1, so K > N refuses it. "1/2/3" fails
      // because the second slash is no digit.
      if (slash == std::string::npos || !parse_count(value.substr(0, slash), INT32_MAX, part) ||
          !parse_count(value.substr(slash + 1), INT32_MAX, parts) || part < 1 || part > parts)
        return bad("invalid part '" + value + "' (expected K/N with 1 <= K <= N)");
      config.part = static_cast<int32_t>(part);
      config.parts = static_cast<int32_t>(parts);
    } else {
      // A word that matches no option lands here, so a cutoff of -3 needs no "--" before it.
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 && positional.size() != 3) return stop(255, syntax_lines);
  config.input = positional[0];
  config.output = positional[1];
  if (positional.size() == 3) config.cutoff = parse_cutoff(positional[2].c_str());
  return r;
}

int32_t parse_cutoff(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // The cap is 2^31, one past INT32_MAX, so that "-2147483648" keeps its exact value; without a
    // minus the clamp below brings it to 2147483647.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;  // saturate
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace kestravin
