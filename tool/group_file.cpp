// Reading, tokenising and walking the JSON group file.
#include "tool/group_file.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <new>

#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "tool/group_name.h"

// The tokeniser is used in this file only: its functions stay local to it. Lenient mode
// (unquoted values accepted) and no parent links are the library's defaults.
#define JSMN_STATIC
#include <jsmn.h>

struct hart_group_file {
  char *text;
  int token_count;
  jsmntok_t tokens[HART_GROUP_FILE_MAX_TOKENS];
};

namespace {

constexpr const char kProblemProcessing[] =
    "Problem processing the HART group configuration file given.";
constexpr const char kBadShape[] =
    "Bad Json file format, please stick to example.json example's format";

int token_length(const jsmntok_t *token) { return token->end - token->start; }

// 0 when the token is a string whose text is exactly key; else -1.
int token_equal(const char *json, const jsmntok_t *token, const char *key) {
  size_t key_length = strlen(key);
  if (token->type != JSMN_STRING) return -1;
  if (static_cast<size_t>(token_length(token)) != key_length) return -1;
  return memcmp(json + token->start, key, key_length) == 0 ? 0 : -1;
}

// Reads the whole stream into a zero-terminated buffer; null on failure.
char *read_whole_stream(FILE *stream) {
  if (fseek(stream, 0, SEEK_END) != 0) return nullptr;
  long length = ftell(stream);
  if (length < 0 || length > HART_GROUP_FILE_MAX_BYTES) return nullptr;
  if (fseek(stream, 0, SEEK_SET) != 0) return nullptr;
  char *text = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
  if (!text) {
    puts("Problem with memory allocation for HART group file content");
    return nullptr;
  }
  if (fread(text, 1, static_cast<size_t>(length), stream) != static_cast<size_t>(length)) {
    free(text);
    return nullptr;
  }
  text[length] = '\0';
  return text;
}

// The value token of a key, or null when the key has no value of its own (no ':' after it,
// so the next token is only its neighbour in the enclosing list or object), is the last
// token, or its value is not a plain value (an object or an array).
const jsmntok_t *value_of(const hart_group_file *file, int key) {
  if (file->tokens[key].size != 1 || key + 1 >= file->token_count) return nullptr;
  const jsmntok_t *value = &file->tokens[key + 1];
  if (value->type != JSMN_STRING && value->type != JSMN_PRIMITIVE) return nullptr;
  return value;
}

int refuse_format() {
  puts(kBadShape);
  return -1;
}

// "name": the group's name into its slot, unique within the file.
int take_name(const hart_group_file *file, const jsmntok_t *value, int i,
              hart_group_file_groups *out) {
  const char *text = file->text + value->start;
  int length = token_length(value);
  if (hg_name_has_control_chars(text, length)) {
    fputs("\t- Name: ", stdout);
    hg_name_print_escaped(text, length);
    putchar('\n');
    return hg_name_refuse_control_chars(text, length);
  }
  printf("\t- Name: %.*s\n", length, text);
  if (length > HART_GROUP_NAME_MAX_CHARS) {
    printf("Group name- %.*s, has more chars the maximum %d chars allowed \n", length, text,
           HART_GROUP_NAME_MAX_CHARS);
    return -1;
  }
  // A group without a name could never be reached by name, as with an empty -n.
  if (length == 0) {
    puts("Group name cannot be an empty string");
    return -1;
  }
  hart_group_file_entry &entry = out->groups[i];
  memset(entry.name, 0, sizeof entry.name);
  memcpy(entry.name, text, static_cast<size_t>(length));
  // Slots of the earlier groups, gathered for the uniqueness check.
  char slots[HART_GROUP_FILE_MAX_GROUPS][HART_GROUP_NAME_SLOT_BYTES];
  for (int k = 0; k <= i; ++k) memcpy(slots[k], out->groups[k].name, sizeof slots[k]);
  return hg_name_not_unique_in_file(slots, i);
}

// "range": the group's HARTs, checked against the device's limits and every HART already
// taken by a partition or an earlier group of the file.
int take_range(const hart_group_file *file, const jsmntok_t *value, int i,
               hart_group_file_groups *out) {
  const char *text = file->text + value->start;
  int length = token_length(value);
  fputs("\t- Range: ", stdout);
  fput_escaped(text, static_cast<size_t>(length), stdout);
  putchar('\n');
  if (length > HART_GROUP_RANGE_MAX_CHARS) {
    printf("HART range of group %d exceeds 1023 chars allowed\n", i + 1);
    return -1;
  }
  char range[HART_GROUP_RANGE_MAX_CHARS + 1];
  memcpy(range, text, static_cast<size_t>(length));
  range[length] = '\0';
  uint32_t *mask = out->groups[i].member_mask;
  memset(mask, 0, sizeof out->groups[i].member_mask);
  if (validate_range_str_given(range) != 0) return -1;
  if (parse_member_mask(range, mask, HART_MASK_WORDS) != 0) return -1;
  if (check_validity_of_hart_member_mask(mask, 1) != 0) return -1;
  if (hart_object_members_overlap(mask) != 0) return -1;
  for (int w = 0; w < HART_MASK_WORDS; ++w) global_member_mask[w] |= mask[w];
  return 0;
}

int walk_tokens(const hart_group_file *file, int existing, hart_group_file_groups *out) {
  // s: 0 between groups, 1 inside a group before its name, 2 after its name.
  int s = 0;
  int i = 0;
  out->count = 0;
  for (int t = 3; t < file->token_count; ++t) {
    const jsmntok_t *token = &file->tokens[t];
    if (s == 1 && token_equal(file->text, token, "name") == 0) {
      s = 2;
      const jsmntok_t *value = value_of(file, t);
      if (!value) return refuse_format();
      if (take_name(file, value, i, out) != 0) return -1;
      ++t;
    } else if (s == 2 && token_equal(file->text, token, "range") == 0) {
      const jsmntok_t *value = value_of(file, t);
      if (!value) return refuse_format();
      if (take_range(file, value, i, out) != 0) return -1;
      ++i;
      out->count = i;
      s = 0;
      ++t;
    } else if (s == 0 && token->type == JSMN_OBJECT) {
      s = 1;
      if (existing + i >= max_num_zva_hart_group) {
        printf("The number of groups in the config file, plus %d existing/reserved ones, "
               "exceeds the %d groups allowed\n",
               existing, max_num_zva_hart_group);
        return -1;
      }
      if (i >= HART_GROUP_FILE_MAX_GROUPS) {
        printf("Too many HART groups in the config file: %d, at most 15 can be applied\n",
               i + 1);
        return -1;
      }
      if (i == 0) puts("Applying the below groups:");
      printf("%d)", i + 1);
    } else {
      puts("Bad file format, please stick to example.json format");
      fputs("Unexpected key: ", stdout);
      fput_escaped(file->text + token->start, static_cast<size_t>(token_length(token)), stdout);
      putchar('\n');
      return -1;
    }
  }
  // A group that was opened but never got its range is incomplete, not dropped.
  if (s != 0) return refuse_format();
  return 0;
}

}  // namespace

extern "C" int hg_name_not_unique_in_file(const char (*names)[HART_GROUP_NAME_SLOT_BYTES],
                                          int i) {
  for (int k = i - 1; k >= 0; --k) {
    if (strncmp(names[i], names[k], HART_GROUP_NAME_SLOT_BYTES) == 0) {
      printf("Group name: \"%.*s\", is already taken by group of index N.%d in the file\n",
             HART_GROUP_NAME_SLOT_BYTES, names[i], k + 1);
      return -1;
    }
  }
  return 0;
}

extern "C" struct hart_group_file *hart_group_file_load(FILE *stream) {
  hart_group_file *file = new (std::nothrow) hart_group_file;
  if (!file) {
    puts("Problem with memory allocation for HART group file content");
    puts(kProblemProcessing);
    return nullptr;
  }
  file->text = read_whole_stream(stream);
  if (!file->text) {
    hart_group_file_free(file);
    puts(kProblemProcessing);
    return nullptr;
  }
  jsmn_parser parser;
  jsmn_init(&parser);
  file->token_count = jsmn_parse(&parser, file->text, strlen(file->text), file->tokens,
                                 HART_GROUP_FILE_MAX_TOKENS);
  if (file->token_count < 0) {
    hart_group_file_free(file);
    puts(kProblemProcessing);
    return nullptr;
  }
  if (file->token_count <= 2 || file->tokens[0].type != JSMN_OBJECT ||
      file->tokens[2].type != JSMN_ARRAY ||
      token_equal(file->text, &file->tokens[1], "hart_groups") != 0) {
    puts(kBadShape);
    hart_group_file_free(file);
    puts(kProblemProcessing);
    return nullptr;
  }
  // The device keeps at most 15 groups: a longer list could never be applied whole.
  if (file->tokens[2].size > HART_GROUP_FILE_MAX_GROUPS) {
    printf("Too many HART groups in the config file: %d, at most 15 can be applied\n",
           file->tokens[2].size);
    hart_group_file_free(file);
    puts(kProblemProcessing);
    return nullptr;
  }
  return file;
}

extern "C" void hart_group_file_free(struct hart_group_file *file) {
  if (!file) return;
  free(file->text);
  delete file;
}

extern "C" int hart_group_file_walk(const struct hart_group_file *file, int existing,
                                    struct hart_group_file_groups *out) {
  if (walk_tokens(file, existing, out) != 0) {
    out->count = 0;
    puts(kProblemProcessing);
    return -1;
  }
  return 0;
}
