/*
 * Builds made-up bulletin board file lists out of fixed word tables and random draws. Single words
 * are strung into descriptions, these go behind fixed columns to make header and continuation
 * lines, and lines are gathered into entries and titled sections. Every choice comes from the one
 * generator the object holds, so an added, dropped or reordered draw, or a table of another
 * length, changes what follows for the same seed. Lines carry no line end until they are moved to
 * the output.
 */
#include "list_generator.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace listhop::bench {

namespace {

constexpr std::array kWords = {
    "the",      "a",        "and",      "for",       "with",     "of",       "to",         "in",      "on",
    "all",      "your",     "new",      "fast",      "small",    "utility",  "program",    "version", "files",
    "file",     "lists",    "archive",  "archiver",  "viewer",   "editor",   "text",       "hex",     "search",
    "prints",   "door",     "game",     "games",     "players",  "modem",    "terminal",   "BBS",     "sysop",
    "callers",  "message",  "base",     "mail",      "netmail",  "echomail", "QWK",        "reader",  "offline",
    "packet",   "radio",    "TNC",      "shareware", "freeware", "register", "DOS",        "Windows", "OS/2",
    "386",      "486",      "memory",   "manager",   "disk",     "cache",    "backup",     "restore", "compress",
    "extract",  "ANSI",     "graphics", "sound",     "music",    "player",   "level",      "levels",  "episode",
    "network",  "play",     "up",       "four",      "nine",     "first",    "second",     "update",  "fixes",
    "bugs",     "from",     "previous", "release",   "includes", "source",   "code",       "Pascal",  "C",
    "library",  "routines", "serial",   "port",      "driver",   "FOSSIL",   "supports",   "most",    "common",
    "HF",       "sets",     "contest",  "logger",    "dupe",     "checking", "export",     "rig",     "control",
    "screen",   "saver",    "fonts",    "printer",   "laser",    "menu",     "shell",      "batch",   "commands",
    "keyboard", "macros",   "windows",  "multiple",  "that",     "every",    "keeps",      "path",    "still",
    "head",     "track",    "faster",   "than",      "ever",     "before",   "is",         "it",      "by",
    "or",       "this",     "one",      "works",     "under",    "needs",    "VGA",        "EGA",     "CGA",
    "mouse",    "joystick", "optional", "complete",  "docs",     "manual",   "registered", "users",   "get",
    "more",     "features", "colors",   "nodes",     "doors",    "upload",   "download",   "ratio",   "time",
    "bank",     "online",   "help",     "system",    "info",     "stats",
};

constexpr std::array kHyphenated = {
    "built-in",   "high-speed", "16-bit",     "32-bit",     "menu-driven", "user-friendly", "full-screen",
    "multi-node", "add-on",     "up-to-date", "two-player", "pop-up",      "real-time",     "read-only",
};

// Words that strain wrapping. The web address has 66 characters, so under the usual limits of 45
// and 46 it never fits and ends the text; only the wider limits can let it in.
constexpr std::array kLongWords = {
    "C:\\PCB\\MAIN\\DLPATH.LST;C:\\PCB\\MAIN\\DIRS.LST",
    "http://www.lost-carrier-bbs.example.com/files/utilities/index.html",
    "ANSI/AVATAR/RIP-compatible",
    "SUPERCALIFRAGILISTICEXPIALIDOCIOUSLY",
    "PCBOARD-QWK-NETWORK-MAIL-DOOR-INTERFACE-KIT",
    "Telecommunications",
    "Internationalization",
};

// Repeats act as weights: ZIP fills three of the nine places, so a third of the names get it.
constexpr std::array kExtensions = {"ZIP", "ZIP", "ZIP", "ARJ", "LZH", "EXE", "TXT", "GIF", "ZOO"};

constexpr std::array kSections = {
    "Utilities",       "Games",     "Communications", "Amateur Radio", "Programming", "Graphics",
    "Sound and Music", "BBS Doors", "Business",       "Education",     "Windows",     "OS/2",
};

constexpr std::array kUploaders = {
    "Sysop", "KB1XYZ", "John Smith", "The Wizard", "Mary Jones", "Co-Sysop", "Night Owl", "Anonymous",
};

// Characters that cleaning turns into spaces: a tab, box lines of code
// page 437, a block and a bell.
constexpr std::array<char, 6> kUnwanted = {'\t', '\xB3', '\xC4', '\xDB', '\x07', '\xCD'};

// `text` framed by one space each side, centred in a line of `fill`.
std::string Centered(std::string_view text, std::size_t width, char fill) {
  // Needs a text at least two characters shorter than the width, or the unsigned arithmetic wraps.
  // "Games" in 78 gives (78 - 5) / 2 - 1 = 35 fill characters in front, and the resize below adds
  // 36 behind.
  std::size_t left = (width - text.size()) / 2 - 1;
  std::string line(left, fill);
  line += ' ';
  line += text;
  line += ' ';
  line.resize(width, fill);
  return line;
}

}  // namespace

// Takes two draws a word: the first picks the table (6 in 100 hyphenated, 1 in 100 long, the rest
// plain), the second the place in it.
const char* ListGenerator::Word() {
  int roll = Pick(0, 99);
  if (roll < 6) return kHyphenated[static_cast<std::size_t>(Pick(0, kHyphenated.size() - 1))];
  if (roll < 7) return kLongWords[static_cast<std::size_t>(Pick(0, kLongWords.size() - 1))];
  return kWords[static_cast<std::size_t>(Pick(0, kWords.size() - 1))];
}

std::string ListGenerator::DescriptionText(std::size_t maxLength) {
  std::string text;
  for (;;) {
    std::string_view word = Word();
    std::size_t gap = text.empty() ? 0 : 1;
    // The word that does not fit is dropped, not kept for the next line. If it is the first one,
    // the text is still empty here.
    if (text.size() + gap + word.size() > maxLength) break;
    if (gap != 0) {
      int roll = Pick(0, 99);
      if (roll < 3) {
        text += "  ";
      } else if (roll < 4) {
        // Stands in place of the space, not beside it, so the two words stay apart only once
        // cleaning has made it a space.
        text += kUnwanted[static_cast<std::size_t>(Pick(0, kUnwanted.size() - 1))];
      } else {
        text += ' ';
      }
    }
    text += word;
    if (Pick(0, 9) == 0 && text.size() + 1 <= maxLength) text += Pick(0, 1) ? "." : ",";
  }
  // Now and then a word broken at the line end, to be joined on the next.
  if (Pick(0, 19) == 0 && text.size() + 5 <= maxLength) text += " shell-";
  return text;
}

std::string ListGenerator::FileName() {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name;
  int length = Pick(3, 8);
  // The first character is drawn from the 26 letters alone, the others from the digits too.
  for (int i = 0; i < length; ++i) name += kChars[static_cast<std::size_t>(Pick(0, i == 0 ? 25 : 35))];
  name += '.';
  name += kExtensions[static_cast<std::size_t>(Pick(0, kExtensions.size() - 1))];
  return name;
}

std::string ListGenerator::HeaderLine() {
  std::string line = FileName();
  // The longest name is 8 + 1 + 3 = 12 characters, so this pads and never cuts.
  line.resize(14, ' ');
  std::string size = std::to_string(Pick(1, 9999999));
  // Right-aligned in seven columns: 1234 gets three spaces. A size of eight digits would make the
  // subtraction wrap.
  line += std::string(7 - size.size(), ' ') + size;
  char date[16];
  // Puts the dashes at offsets 25 and 28 and spaces at 21 and 22, where RefIsHeader in
  // fuzz/reference.h looks for them. Days stop at 28 so that every month has them.
  std::snprintf(date, sizeof date, "  %02d-%02d-%02d  ", Pick(1, 12), Pick(1, 28), Pick(88, 99));
  line += date;
  // Mostly within a 78-column line; some lists were written wider.
  line += DescriptionText(Pick(0, 9) == 0 ? static_cast<std::size_t>(Pick(46, 90)) : 45);
  return line;
}

std::string ListGenerator::ContinuationLine() {
  std::string line(31, ' ');
  // Text starts at offset 33, as in the header line. The info markers below must begin exactly
  // there, since RefJoin in fuzz/reference.h recognises them at no other place.
  line += "| ";
  // Three of the twelve outcomes are info lines, the other nine descriptions.
  switch (Pick(0, 11)) {
    case 0:
      line += "Uploaded by: ";
      line += kUploaders[static_cast<std::size_t>(Pick(0, kUploaders.size() - 1))];
      break;
    case 1:
      line += "Files: " + std::to_string(Pick(1, 40)) + "   Oldest: 03-14-94";
      break;
    case 2:
      line += "Download Count: " + std::to_string(Pick(0, 9999));
      break;
    default:
      line += DescriptionText(Pick(0, 9) == 0 ? static_cast<std::size_t>(Pick(47, 100)) : 46);
      break;
  }
  return line;
}

std::string ListGenerator::Title() {
  return Centered(kSections[static_cast<std::size_t>(Pick(0, kSections.size() - 1))], 78, '-');
}

void ListGenerator::AppendEntry(std::vector<std::string>& lines) {
  lines.push_back(HeaderLine());
  int continuations = Pick(1, 6);
  for (int i = 0; i < continuations; ++i) lines.push_back(ContinuationLine());
}

// An `out` that already holds `bytes` bytes is left as it is. Otherwise the result runs over by
// the rest of the last entry and the lines that close its section.
void ListGenerator::AppendList(std::string& out, std::size_t bytes) {
  std::vector<std::string> lines;
  auto flush = [&]() {
    for (const std::string& line : lines) {
      out += line;
      out += "\r\n";
    }
    lines.clear();
  };
  // Only an empty `out` gets the banner; later calls on the same string go on with a new section.
  if (out.empty()) {
    lines.push_back(std::string(78, '='));
    lines.push_back(std::string(21, ' ') + "THE LOST CARRIER BBS - File Library");
    lines.push_back(std::string(78, '='));
    lines.push_back("");
  }
  while (out.size() < bytes) {
    lines.push_back(Title());
    lines.push_back("");
    int entries = Pick(5, 40);
    // The title is still waiting in `lines`, so the size test passes the first time and each title
    // gets at least one entry. Flushing after every entry keeps that test up to date.
    for (int e = 0; e < entries && out.size() < bytes; ++e) {
      AppendEntry(lines);
      flush();
    }
    if (Pick(0, 3) == 0) {
      // The blank line ends the entry above. Without it the note, which starts with spaces, would
      // be joined on as a continuation.
      lines.push_back("");
      lines.push_back("   A note from the sysop: more files in this area are on CD-ROM, ask me.");
    }
    lines.push_back("");
    flush();
  }
}

}  // namespace listhop::bench
