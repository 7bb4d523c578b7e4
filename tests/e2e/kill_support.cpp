/*
 * Plays a small update server's product against freshly made installations, kills the launcher,
 * its update copy or both partway through, and judges what is left on disk by MD5. Product writes
 * the served files, list and zip once; each Round then builds one installation, notes the starting
 * content of the listed files and runs the launcher in a Namespace, so that stopping the run also
 * ends the programs it started. run_kill_check first times an undisturbed run of each scenario,
 * because the kill instants are drawn from those times. After a kill the survivors may finish, the
 * run is stopped, and converge starts the launcher again until the main client has started. A run
 * must be stopped before its main client start is counted, since Round::Stop does the counting.
 */
#include "e2e/kill_support.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "e2e/support/e2e_harness.h"
#include "support/dev_port_lock.h"
#include "support/install_temporaries.h"
#include "support/test_server.h"
#include "support/write_file.h"
#include "tq_common/other/file_helper.h"

namespace e2e_kill {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using e2e::read_bytes;
using test_support::write_file;

namespace {

constexpr char kLauncher[] = "karvolauncher.exe";
constexpr char kCopy[] = "__update__.exe";
constexpr char kMainClient[] = "karvogc.exe";

// The helper works on wide strings. Narrowing the result character by character loses nothing,
// because an MD5 digest in text form is plain ASCII.
std::string md5_of(const fs::path& path) {
  std::wstring wide = tq_common::other_helper::get_file_md5(path.wstring().c_str());
  return std::string(wide.begin(), wide.end());
}

}  // namespace

// --- Processes of an installation ---

std::vector<InstalledProcess> processes_in(const fs::path& folder) {
  // The result is a snapshot: a process may end, or a new one appear, while the folder is being
  // read. If /proc cannot be opened the list is empty, which callers cannot tell from nothing
  // running.
  std::vector<InstalledProcess> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), &closedir);
  if (!proc) return found;
  while (dirent* entry = readdir(proc.get())) {
    // atoi yields 0 for entries such as "self", "meminfo" or "..", so the test below keeps just
    // the numeric process folders.
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    // A process can end between the listing and this lookup; one without a known executable is
    // skipped.
    const std::string exe = e2e::process_executable(pid);
    if (exe.empty()) continue;
    const fs::path path(exe);
    // The paths are compared as written, with no links resolved, and a trailing slash on the
    // folder would make them differ. Programs in subfolders do not match.
    if (path.parent_path() == folder) found.push_back({pid, path.filename().string()});
  }
  return found;
}

int count_running(const fs::path& folder, const std::string& name) {
  int count = 0;
  for (const InstalledProcess& process : processes_in(folder)) count += process.name == name;
  return count;
}

// A process that ended after the snapshot makes kill fail and is left out of the count, so the
// result can be lower than what count_running gave just before.
int kill_running(const fs::path& folder, const std::string& name) {
  int count = 0;
  for (const InstalledProcess& process : processes_in(folder)) {
    if (process.name == name && ::kill(process.pid, SIGKILL) == 0) ++count;
  }
  return count;
}

// Polls every 5 ms. The child is checked before the clock, so even a zero limit gives it one look.
// A child ended by SIGKILL (9) yields 137. After -1 a child that still runs has not been reaped
// and can be waited for again.
int wait_child(pid_t pid, std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// --- Namespace ---

std::string namespace_init_program() { return KARVO_KILL_NS_INIT; }

// The command line becomes the init program, the file for the exit code, then the caller's program
// and its arguments. ExitCode later reads that same file, which lives in temp_ and so lasts as
// long as this object.
Namespace::Namespace(const std::map<std::string, std::string>& env, std::vector<std::string> argv)
    : env_(env) {
  argv.insert(argv.begin(), {namespace_init_program(), (temp_ / "exit_code").string()});
  pid_ = e2e::spawn_program(argv, env_, (temp_ / "output").string());
}

Namespace::~Namespace() { Stop(); }

pid_t Namespace::Start(const std::vector<std::string>& argv) const {
  // The namespace's first process is the only child of the outer one.
  int init = 0;
  // The child appears in /proc a little after the spawn, so its id is polled for. The file holds
  // ids separated by spaces and atoi takes the first.
  e2e::wait_until([&] {
    init = std::atoi(
        read_bytes("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children")
            .c_str());
    return init > 0;
  });
  if (init <= 0) throw std::runtime_error("the namespace did not start");
  // Entering the mount namespace as well as the PID namespace gives the program the same view of
  // mounted file systems, /proc included, as the programs already inside.
  std::vector<std::string> full{"/usr/bin/nsenter", "-t", std::to_string(init), "-p", "-m", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  // Programs started later share one output file, apart from the first program's. Output joins the
  // two files, so its text is not in order of time.
  return e2e::spawn_program(full, env_, (temp_ / "more_output").string());
}

// Empty text means that no code has been written yet. Round::Settled relies on -1 to tell a
// launcher that has not finished from one that has.
int Namespace::ExitCode() const {
  const std::string text = read_bytes(temp_ / "exit_code");
  return text.empty() ? -1 : std::atoi(text.c_str());
}

std::string Namespace::Output() const {
  return read_bytes(temp_ / "output") + read_bytes(temp_ / "more_output");
}

void Namespace::Stop() {
  e2e::kill_and_reap(pid_);
  pid_ = -1;
}

const char* scenario_name(Scenario scenario) {
  switch (scenario) {
    case Scenario::kUpdateInDialog:
      return "update in the dialog";
    case Scenario::kUpdateHandOver:
      return "update through the copy";
    case Scenario::kFirstInstall:
      return "first installation";
  }
  return "";
}

namespace {

// One entry of the served list. new_md5 is both what the launcher is told to expect and what
// Round::Inspect measures the installed file against.
struct ListedFile {
  std::string name;
  std::string new_md5;
  bool old_installed = false;  // an older version is there in an installed product
};

// The served product: every file singly, product.zip, the list and the version reply.
class Product {
 public:
  // The index decides name and history. File 1 is data/f001.bin with an older version; file 3 is
  // res_new/s3/f003.bin, new; file 6 is f006.dat, new because 6 divides by 3. With 24 files, 12
  // have an older version, so an update both replaces and adds files.
  Product(const fs::path& root, int files, std::mt19937& random) : root_(root) {
    const fs::path product = root_ / "www" / "product";
    for (int i = 0; i < files; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%03d", i);
      // Every fourth file lies in a folder that an installed product does not have yet.
      std::string name = i % 4 == 3   ? "res_new/s" + std::to_string(i % 5) + "/f" + number + ".bin"
                         : i % 2 == 0 ? std::string("f") + number + ".dat"
                                      : std::string("data/f") + number + ".bin";
      // New contents are 2,048 to 40,959 bytes long, old ones 1 to 30,720, so an update can make a
      // file longer or shorter.
      write_file(product / name, random_bytes(random, 2048 + random() % (38 * 1024)));
      ListedFile file{name, md5_of(product / name), i % 3 != 0 && i % 4 != 3};
      if (file.old_installed) {
        write_file(root_ / "old" / name, random_bytes(random, 1 + random() % (30 * 1024)));
      }
      files_.push_back(file);
    }
    // New builds of the main client and of the launcher: the programs with bytes appended.
    write_file(product / kMainClient,
               read_bytes(e2e::argv_recorder_program()) + "\nkarvo new build\n");
    // Bytes after the end of an executable do not stop it from running, but they change its MD5,
    // so the program counts as a new build while behaving as before.
    write_file(product / kLauncher, read_bytes(e2e::launcher_program()) + "\nkarvo new build\n");
    // Both programs must be executable to be started, and zipfile records these permissions in
    // product.zip.
    fs::permissions(product / kMainClient, fs::perms::owner_all);
    fs::permissions(product / kLauncher, fs::perms::owner_all);
    // Nothing is written under "old" for these two, so Round leaves them out by name when it
    // copies old files. The launcher goes in last, which also puts it last in the list and the
    // zip.
    files_.push_back({kMainClient, md5_of(product / kMainClient), true});
    files_.push_back({kLauncher, md5_of(product / kLauncher), true});
    // The zip is made from files_, so this has to follow the last push_back.
    MakeZip();
  }

  const std::vector<ListedFile>& files() const { return files_; }
  fs::path www() const { return root_ / "www"; }
  fs::path routes() const { return root_ / "routes.json"; }
  fs::path old_file(const std::string& name) const { return root_ / "old" / name; }
  fs::path new_file(const std::string& name) const { return root_ / "www" / "product" / name; }

  // The list and the version reply, for the server's base URL.
  void WriteList(const std::string& base) const {
    // The zip is listed first, then the single files. The addresses are joined by plain
    // concatenation, so base must end with a slash. Sizes and digests are read from disk, which
    // requires product.zip to exist already.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UpdateList><Product>\n";
    const fs::path zip = root_ / "www" / "product.zip";
    xml += Entry("product.zip", md5_of(zip), fs::file_size(zip), base + "product.zip");
    for (const ListedFile& file : files_) {
      xml += Entry(file.name, file.new_md5, fs::file_size(new_file(file.name)),
                   base + "product/" + file.name);
    }
    write_file(root_ / "www" / "list.xml", xml + "</Product></UpdateList>\n");
    write_file(routes(), R"({"routes":[{"path":"/kx-version/version/upgrade","body_json":)"
                         R"({"code":0,"retData":{"version":1783,"isUpdate":1,"metaXml":")" +
                             base + R"(list.xml","content":"kill check"}}}]})");
  }

 private:
  // Takes one draw per byte from the generator that later picks the kill points. The same seed
  // with another number of files therefore gives other scenarios, instants and targets.
  static std::string random_bytes(std::mt19937& random, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  }

  static std::string Entry(const std::string& name, const std::string& md5, uintmax_t size,
                           const std::string& url) {
    return "<File><N>" + name + "</N><M>" + md5 + "</M><L>" + std::to_string(size) +
           "</L><URL>" + url + "</URL></File>\n";
  }

  // product.zip of every file, the launcher last.
  void MakeZip() const {
    // The script splits this text at white space, so a listed name must not contain a space.
    std::string names;
    for (const ListedFile& file : files_) names += file.name + "\n";
    write_file(root_ / "zip_names.txt", names);
    const std::string script =
        "import sys, zipfile\n"
        "names = open(sys.argv[2]).read().split()\n"
        "with zipfile.ZipFile(sys.argv[3], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for n in names: z.write(sys.argv[1] + '/' + n, n)\n";
    write_file(root_ / "make_zip.py", script);
    int code = -1;
    e2e::run_tool({"python3", (root_ / "make_zip.py").string(), (root_ / "www/product").string(),
                   (root_ / "zip_names.txt").string(), (root_ / "www/product.zip").string()},
                  {}, &code);
    if (code != 0 || !fs::exists(root_ / "www" / "product.zip")) {
      throw std::runtime_error("cannot make product.zip");
    }
  }

  fs::path root_;
  std::vector<ListedFile> files_;
};

// A file that is neither old nor new is in none of the counts, so all_new() can hold although
// Inspect reported one. Callers must look at the violations as well.
struct Census {
  int new_files = 0;
  int old_files = 0;
  int absent = 0;
  bool all_new() const { return old_files == 0 && absent == 0; }
};

// One installation of a scenario, with what each listed file was at the start.
class Round {
 public:
  Round(const Product& product, Scenario scenario, const e2e::VirtualDisplay* display)
      : product_(product), display_(display) {
    // The folder is arranged first and the digests taken last, before any launcher runs; otherwise
    // Inspect would compare with a state the update had already changed.
    const fs::path dir = installation_.dir();
    if (scenario == Scenario::kFirstInstall) {
      installation_.RemoveMainClient();
    } else {
      for (const ListedFile& file : product.files()) {
        if (file.old_installed && file.name != kLauncher && file.name != kMainClient) {
          fs::create_directories((dir / file.name).parent_path());
          fs::copy_file(product.old_file(file.name), dir / file.name);
        }
      }
      // With the launcher already equal to the listed one, there is no need to replace it and the
      // update stays in its dialog. In the hand-over scenario it still differs from the list,
      // which brings in the copy.
      if (scenario == Scenario::kUpdateInDialog) {
        fs::copy_file(product.new_file(kLauncher), dir / kLauncher,
                      fs::copy_options::overwrite_existing);
      }
    }
    for (const ListedFile& file : product.files()) {
      // An empty string stands for a file that was absent at the start; Inspect then accepts its
      // absence.
      initial_[file.name] = fs::exists(dir / file.name) ? md5_of(dir / file.name) : "";
    }
  }

  const fs::path& dir() const { return installation_.dir(); }

  // Variables of the display replace those of the installation with the same name. The display
  // pointer is dereferenced here, so KillCheckOptions::display must be set although its default is
  // null.
  void Start() {
    std::map<std::string, std::string> env = installation_.Env();
    for (const auto& [key, value] : display_->Env()) env[key] = value;
    run_ = std::make_unique<Namespace>(env, std::vector<std::string>{(dir() / kLauncher).string()});
  }

  // No update copy runs, and the main client has started or the launcher has ended.
  bool Settled() const {
    // Just after Start no process may be visible yet, which looks like a finished run; the exit
    // code tells the two apart. A launcher started later by the copy is not the namespace's first
    // program, so launchers are also counted by name.
    const std::vector<InstalledProcess> running = processes_in(dir());
    int launchers = 0, copies = 0, clients = 0;
    for (const InstalledProcess& process : running) {
      launchers += process.name == kLauncher;
      copies += process.name == kCopy;
      clients += process.name == kMainClient;
    }
    // A started main client counts once it has written its record.
    const bool client_started = clients > 0 && fs::exists(installation_.argv_file());
    return copies == 0 &&
           (client_started || (launchers == 0 && clients == 0 && run_->ExitCode() != -1));
  }

  bool WaitSettled(std::chrono::milliseconds limit) const {
    return e2e::wait_until([this] { return Settled(); }, limit);
  }

  std::string Running() const {
    std::string text;
    for (const InstalledProcess& process : processes_in(dir())) {
      text += " " + process.name + "[" + std::to_string(process.pid) + "]";
    }
    return text.empty() ? " nothing" : text;
  }

  // Ends the run's namespace and counts a start of the main client it made.
  void Stop() {
    // The processes must be gone before the record is looked at. A main client still running could
    // write it after the removal, and the start would be credited to the next run. Removing it
    // also keeps Settled from taking an old record for a new start.
    run_->Stop();
    // The kernel ends the namespace's other processes once its first one is gone.
    e2e::wait_until([this] { return processes_in(dir()).empty(); }, std::chrono::seconds(10));
    if (fs::exists(installation_.argv_file())) {
      ++main_client_starts_;
      fs::remove(installation_.argv_file());
    }
  }

  int main_client_starts() const { return main_client_starts_; }
  bool copy_file_left() const { return fs::exists(dir() / kCopy); }

  // Each listed file must be its content at the start or the listed one, whole.
  Census Inspect(const std::string& when, std::vector<std::string>* violations) const {
    // May be called while programs are still running, so a file must be whole at every instant,
    // not just once the update has ended. A path that cannot be examined counts as absent.
    Census census;
    for (const ListedFile& file : product_.files()) {
      const std::string& before = initial_.at(file.name);
      std::error_code error;
      if (!fs::exists(dir() / file.name, error)) {
        ++census.absent;
        if (!before.empty()) violations->push_back(when + ": " + file.name + " is missing");
        continue;
      }
      const std::string md5 = md5_of(dir() / file.name);
      // The new digest is tried first, so a file that was up to date from the start, such as the
      // launcher in the dialog scenario, counts as new.
      if (md5 == file.new_md5) {
        ++census.new_files;
      } else if (!before.empty() && md5 == before) {
        ++census.old_files;
      } else {
        violations->push_back(when + ": " + file.name + " is neither its old nor its new content");
      }
    }
    return census;
  }

  std::string LogText() const { return installation_.LogText(); }

 private:
  const Product& product_;
  const e2e::VirtualDisplay* display_;
  e2e::Installation installation_;
  std::map<std::string, std::string> initial_;
  std::unique_ptr<Namespace> run_;
  int main_client_starts_ = 0;
};

// The limit applies to each wait separately. The restarts do not include the run that was killed,
// so one kill point can have five runs.
constexpr std::chrono::seconds kSettleLimit(40);
constexpr int kMaxRestarts = 4;

std::string census_text(const Census& census) {
  return std::to_string(census.new_files) + " new, " + std::to_string(census.old_files) +
         " old, " + std::to_string(census.absent) + " absent";
}

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Starts the launcher again and again (each run to its end) until the update is in place and
// the main client has started, with no fresh file of a cut-short install left in the
// installation; false when it never got there. Adds what went wrong.
bool converge(Round& round, const std::string& when, int* restarts,
              std::vector<std::string>* violations) {
  // The state is judged before anything is started, so a run that already reached the main client
  // ends here with no restart. The sign of the end is that start, not the files: with all files
  // new but no main client yet, the launcher is started once more. The caller must have stopped
  // the previous run.
  for (;;) {
    const Census census = round.Inspect(when, violations);
    if (round.main_client_starts() > 0) {
      if (!census.all_new()) {
        violations->push_back(when + ": the main client started before the update was complete (" +
                              census_text(census) + ")");
      }
      if (round.main_client_starts() > 1) {
        violations->push_back(when + ": the main client started " +
                              std::to_string(round.main_client_starts()) + " times");
      }
      if (round.copy_file_left()) violations->push_back(when + ": __update__.exe was left behind");
      // Leftovers are looked for at the end alone, because a cut-short install may leave fresh
      // files behind as long as a later start removes them.
      const std::vector<fs::path> left = test_support::left_temporaries(round.dir());
      for (const fs::path& file : left) {
        violations->push_back(when + ": the fresh file " +
                              file.lexically_relative(round.dir()).string() + " was left behind");
      }
      return census.all_new() && round.main_client_starts() == 1 && !round.copy_file_left() &&
             left.empty();
    }
    if (*restarts == kMaxRestarts) {
      violations->push_back(when + ": no end after " + std::to_string(kMaxRestarts) +
                            " starts (" + census_text(census) + ")");
      return false;
    }
    ++*restarts;
    round.Start();
    // A hang is recorded but does not end the loop: the run is stopped and the next pass may start
    // another. The recorded violation still keeps the kill point from counting as converged.
    if (!round.WaitSettled(kSettleLimit)) {
      violations->push_back(when + ": start " + std::to_string(*restarts) +
                            " did not come to an end; running:" + round.Running());
    }
    round.Stop();
  }
}

}  // namespace

KillCheckResult run_kill_check(const KillCheckOptions& options) {
  KillCheckResult result;
  try {
    std::mt19937 random(options.seed);
    // Declared before the server, so the server is destroyed first and the folder it serves from
    // is removed afterwards.
    test_support::TempDir work;
    Product product(work.path(), options.files, random);
    product.WriteList("http://127.0.0.1:" + std::to_string(test_support::test1_port()) + "/");
    test_support::TestServer server(
        test_support::TestServerOptions{product.www().string(), product.routes().string(), {},
                                        test_support::TlsCert::kNone, test_support::test1_port()});

    // One undisturbed run of each scenario gives the span of the kill instants.
    const Scenario scenarios[] = {Scenario::kUpdateInDialog, Scenario::kUpdateHandOver,
                                  Scenario::kFirstInstall};
    std::map<Scenario, double> span_ms;
    for (Scenario scenario : scenarios) {
      Round round(product, scenario, options.display);
      const Clock::time_point start = Clock::now();
      round.Start();
      const bool settled = round.WaitSettled(kSettleLimit);
      // Taken before Stop, so that the time for ending the processes does not stretch the range of
      // kill instants.
      span_ms[scenario] = elapsed_ms(start);
      round.Stop();
      const std::string when = std::string("undisturbed ") + scenario_name(scenario);
      int restarts = 0;
      std::vector<std::string> found;
      if (!settled) found.push_back(when + ": did not come to an end");
      // An undisturbed run has to finish at the first start with nothing to report. If it does
      // not, the kills would prove nothing, so the exception ends the whole check and its text
      // becomes result.error.
      if (!converge(round, when, &restarts, &found) || restarts != 0 || !found.empty()) {
        throw std::runtime_error(when + " went wrong: " + (found.empty() ? "" : found[0]) +
                                 "\n" + round.LogText());
      }
      char line[160];
      std::snprintf(line, sizeof line, "%s: %.0f ms to the main client", when.c_str(),
                    span_ms[scenario]);
      result.lines.push_back(line);
      // The variable's presence is enough; its value is not read.
      if (std::getenv("KARVO_KILL_VERBOSE") != nullptr) result.lines.push_back(round.LogText());
    }

    enum Target { kTargetLauncher, kTargetCopy, kTargetBoth };
    for (int kill = 1; kill <= options.kill_points; ++kill) {
      const Scenario scenario = scenarios[random() % 3];
      // The range goes a tenth past the measured time: for 2,000 ms it reaches 2,200 ms, so about
      // one kill in eleven falls after the point where the undisturbed run had settled. The seed
      // repeats the fraction, not the milliseconds, because the span is measured anew in each run.
      const double delay_ms =
          std::uniform_real_distribution<double>(0, 1.1 * span_ms[scenario])(random);
      const Target target = static_cast<Target>(random() % 3);
      const std::string when = "kill " + std::to_string(kill);

      Round round(product, scenario, options.display);
      const Clock::time_point start = Clock::now();
      round.Start();
      // Counted from before Start, the same origin as the measured span, so the time taken to
      // create the namespace is part of the delay.
      std::this_thread::sleep_until(start + std::chrono::microseconds(
                                                static_cast<long long>(delay_ms * 1000)));
      // Both counts are taken before any kill, so the two conditions below judge the same moment.
      // A target that is not running is replaced by the other program: for the copy with one
      // launcher and no copy running, the launcher is killed and the second condition stays false.
      const int launchers = count_running(round.dir(), kLauncher);
      const int copies = count_running(round.dir(), kCopy);
      int killed_launchers = 0, killed_copies = 0;
      if (target == kTargetBoth || (target == kTargetLauncher && launchers > 0) ||
          (target == kTargetCopy && copies == 0)) {
        killed_launchers = kill_running(round.dir(), kLauncher);
      }
      if (target == kTargetBoth || (target == kTargetCopy && copies > 0) ||
          (target == kTargetLauncher && launchers == 0)) {
        killed_copies = kill_running(round.dir(), kCopy);
      }
      // A survivor may be replacing files at this moment, and the rule of whole files has to hold
      // even so.
      const Census at_kill = round.Inspect(when, &result.violations);
      // A program that was not killed may still complete the update by itself, in which case
      // converge needs no further start.
      if (!round.WaitSettled(kSettleLimit)) {
        result.violations.push_back(when + ": the survivors did not come to an end; running:" +
                                    round.Running());
      }
      round.Stop();
      const Census settled = round.Inspect(when + " (settled)", &result.violations);
      int restarts = 0;
      // Violations found above are reported but lie outside this comparison. A broken file that is
      // still there is found again by converge and does count.
      const size_t violations_before = result.violations.size();
      const bool done = converge(round, when, &restarts, &result.violations) &&
                        result.violations.size() == violations_before;
      ++result.kill_points;
      result.converged += done;

      // snprintf cuts a longer text to fit the buffer, so an unusually long line loses its end.
      char line[400];
      std::snprintf(line, sizeof line,
                    "%s, %s, at %.0f ms: killed %d launcher(s), %d copy(ies); then %s; settled "
                    "%s; %s after %d more start(s)",
                    when.c_str(), scenario_name(scenario), delay_ms, killed_launchers,
                    killed_copies, census_text(at_kill).c_str(), census_text(settled).c_str(),
                    done ? "converged" : "NOT converged", restarts);
      result.lines.push_back(line);
      if (!done) result.lines.push_back(round.LogText());
    }
  } catch (const std::exception& error) {
    // Lines and violations gathered before the exception stay in the result beside the error.
    result.error = error.what();
  }
  return result;
}

}  // namespace e2e_kill
