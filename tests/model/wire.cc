/*
 * Turns requests and replies into flat byte strings and back, and moves those strings over a file
 * descriptor. Encode appends the fields through a Writer and Decode takes them through a Reader;
 * the bytes carry no tags, so both must handle the same fields in the same order. Numbers travel
 * as eight bytes in the machine's own byte order, texts as a length followed by their bytes.
 */
#include "model/wire.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace listhop::model {

namespace {

struct Writer {
  std::string out;
  void Raw(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
  void Number(std::uint64_t v) { Raw(&v, sizeof v); }
  // The length goes first, so a text may hold any byte, zero included; "abc" takes 8 + 3 = 11
  // bytes.
  void Text(const std::string& s) {
    Number(s.size());
    out += s;
  }
  // Field by field: the struct's padding holds no defined bytes.
  void Info(const platform::FileInfo& i) {
    // This order is the layout: Reader::Info assigns its fourteen numbers in the same sequence, so
    // a field added or moved here must change there too.
    for (std::uint64_t v :
         {static_cast<std::uint64_t>(i.kind), i.device, i.inode, i.size, i.links, static_cast<std::uint64_t>(i.mode),
          static_cast<std::uint64_t>(i.owner), static_cast<std::uint64_t>(i.group),
          static_cast<std::uint64_t>(i.accessSeconds), static_cast<std::uint64_t>(i.accessNanoseconds),
          static_cast<std::uint64_t>(i.modifySeconds), static_cast<std::uint64_t>(i.modifyNanoseconds),
          static_cast<std::uint64_t>(i.createSeconds), static_cast<std::uint64_t>(i.createNanoseconds)}) {
      Number(v);
    }
  }
};

// Refers to the string without copying it, so the string must outlive the reader. Once ok is false
// no later read sets it back, which lets Decode take all fields and check once at the end.
struct Reader {
  const std::string& in;
  std::size_t pos = 0;
  bool ok = true;
  bool Raw(void* p, std::size_t n) {
    // With too few bytes left, pos and the target stay as they are, so Number yields the 0 it
    // started from.
    if (pos + n > in.size()) return ok = false;
    std::memcpy(p, in.data() + pos, n);
    pos += n;
    return true;
  }
  std::uint64_t Number() {
    std::uint64_t v = 0;
    Raw(&v, sizeof v);
    return v;
  }
  std::string Text() {
    const std::uint64_t n = Number();
    if (!ok || pos + n > in.size()) {
      ok = false;
      return {};
    }
    std::string s = in.substr(pos, n);
    pos += n;
    return s;
  }
  void Info(platform::FileInfo& i) {
    i.kind = static_cast<platform::FileKind>(Number());
    i.device = Number();
    i.inode = Number();
    i.size = Number();
    i.links = Number();
    i.mode = static_cast<std::uint32_t>(Number());
    i.owner = static_cast<std::uint32_t>(Number());
    i.group = static_cast<std::uint32_t>(Number());
    i.accessSeconds = static_cast<std::int64_t>(Number());
    i.accessNanoseconds = static_cast<std::int64_t>(Number());
    i.modifySeconds = static_cast<std::int64_t>(Number());
    i.modifyNanoseconds = static_cast<std::int64_t>(Number());
    i.createSeconds = static_cast<std::int64_t>(Number());
    i.createNanoseconds = static_cast<std::int64_t>(Number());
  }
};

// A write may take fewer bytes than asked, so p and n move on by what went out; a call interrupted
// by a signal is repeated.
bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    // A read of 0 bytes means end of input, which is a failure here even midway, with the buffer
    // partly filled.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

const char* OpName(Op op) {
  // Indexed by the value of op, so the names must stand in the order of Op's enumerators.
  static const char* const kNames[] = {"LockDirectory",  "StartSearch",     "IsOrdinaryFile", "KindOf",
                                       "OpenForReading", "InfoOfHandle",    "InfoOfName",     "BeginLease",
                                       "LeaseBroken",    "CreateExclusive", "RemoveName",     "RemoveIfSame",
                                       "GiveSecondName", "RenameOver",      "RenameIfFree",   "ExchangeNames",
                                       "ProbeReplace",   "SetOwner",        "SetMode",        "SetStamps",
                                       "SyncFile",       "SyncDirectory",   "ReadBlock",      "ReadBlockAt",
                                       "WriteBlock",     "CloseFile",       "Output",         "Exit"};
  return kNames[static_cast<int>(op)];
}

// With all texts empty this gives nine numbers and the 112 bytes of the file info, 184 bytes in
// all.
std::string Encode(const Request& r) {
  Writer w;
  w.Number(static_cast<std::uint64_t>(r.op));
  w.Number(static_cast<std::uint64_t>(r.handle));
  w.Text(r.name);
  w.Text(r.other);
  w.Info(r.info);
  w.Number(r.a);
  w.Number(r.b);
  w.Text(r.data);
  w.Number(r.number);
  w.Number(r.offset);
  return w.out;
}

// After false, r may hold zeros or values taken from the wrong place, so it must not be used.
bool Decode(const std::string& bytes, Request& r) {
  Reader in{bytes};
  r.op = static_cast<Op>(in.Number());
  r.handle = static_cast<std::int64_t>(in.Number());
  r.name = in.Text();
  r.other = in.Text();
  in.Info(r.info);
  r.a = static_cast<std::uint32_t>(in.Number());
  r.b = static_cast<std::uint32_t>(in.Number());
  r.data = in.Text();
  r.number = in.Number();
  r.offset = in.Number();
  return in.ok;
}

std::string Encode(const Reply& r) {
  Writer w;
  w.Number(static_cast<std::uint64_t>(r.outcome.fault));
  w.Number(static_cast<std::uint64_t>(r.outcome.code));
  w.Text(r.outcome.reason);
  w.Number(static_cast<std::uint64_t>(r.handle));
  w.Info(r.info);
  w.Text(r.data);
  w.Number(r.names.size());
  for (const std::string& name : r.names) w.Text(name);
  w.Number(static_cast<std::uint64_t>(r.number));
  w.Number(r.flag);
  return w.out;
}

bool Decode(const std::string& bytes, Reply& r) {
  Reader in{bytes};
  r.outcome.fault = static_cast<platform::Fault>(in.Number());
  r.outcome.code = static_cast<int>(in.Number());
  r.outcome.reason = in.Text();
  r.handle = static_cast<std::int64_t>(in.Number());
  in.Info(r.info);
  r.data = in.Text();
  const std::uint64_t n = in.Number();
  r.names.clear();
  // Testing ok ends the loop at the first name that cannot be read. With a count of 3 but bytes
  // for one name only, that name and one empty text are stored and Decode returns false.
  for (std::uint64_t i = 0; i < n && in.ok; ++i) r.names.push_back(in.Text());
  r.number = static_cast<std::int64_t>(in.Number());
  r.flag = in.Number() != 0;
  return in.ok;
}

bool SendMessage(int fd, const std::string& bytes) {
  // The frame's length has four bytes, unlike the numbers inside the message; ReceiveMessage reads
  // the same width.
  const std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
  std::string framed(reinterpret_cast<const char*>(&n), sizeof n);
  framed += bytes;
  return WriteAll(fd, framed.data(), framed.size());
}

bool ReceiveMessage(int fd, std::string& bytes) {
  std::uint32_t n = 0;
  if (!ReadAll(fd, reinterpret_cast<char*>(&n), sizeof n)) return false;
  // ReadAll needs the room beforehand; if it fails, bytes still has n characters, not all of them
  // received.
  bytes.assign(n, '\0');
  return n == 0 || ReadAll(fd, bytes.data(), n);
}

}  // namespace listhop::model
