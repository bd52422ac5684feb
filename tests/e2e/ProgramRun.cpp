/*
 * Starts the built program as a child process whose environment is this process's own minus its
 * STANDIN_ variables, plus the test's controls. Its standard output and error go to files named
 * after this process and the current test, and its input comes from a given path. startProgram
 * must come before waitForProgram, with outputSoFar polling the output file between them;
 * runProgram chains the two with /dev/null as input. waitForProgram enforces a deadline, then
 * reads and deletes both files into a ProgramRun. WorkingDirectory links the checkout's src and
 * data into a temporary folder and turns linked folders into real ones on demand, so single files
 * can be changed without touching the checkout; the other helpers parse the start lines, the
 * summary line and the frame trace.
 */
#include "e2e/ProgramRun.h"

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's environment, walked by startProgram to build the child's environment.
extern char** environ;

namespace {

// Reads the whole file in binary; if the file cannot be opened, nothing is inserted and the result
// is an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

} // namespace

ProgramRun runProgram(const std::map<std::string, std::string>& controls,
                      const std::filesystem::path& workingDirectory, std::chrono::seconds deadline) {
    // With /dev/null as input, a read of a key gets end-of-file at once, so a pause in the program
    // never blocks the run.
    return waitForProgram(startProgram(controls, workingDirectory, "/dev/null"), deadline);
}

StartedProgram startProgram(const std::map<std::string, std::string>& controls,
                            const std::filesystem::path& workingDirectory, const std::string& input) {
    std::map<std::string, std::string> variables;
    // The prefix test rfind("STANDIN_", 0) == 0 drops every inherited STANDIN_ variable, so
    // controls set in the shell running the tests cannot change a test's session; entries without
    // '=' are skipped.
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        size_t equals = text.find('=');
        if (equals != std::string::npos && text.rfind("STANDIN_", 0) != 0)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Set before the controls are copied in, so a control named STANDIN_VSYNC overrides it; the
    // map keeps the last value for each name.
    variables["STANDIN_VSYNC"] = "0";
    for (const auto& [name, value] : controls)
        variables[name] = value;
    // The char pointers point into texts, so texts must stay alive and unchanged until posix_spawn
    // has copied the environment.
    std::vector<std::string> texts;
    for (const auto& [name, value] : variables)
        texts.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (std::string& text : texts)
        environment.push_back(text.data());
    environment.push_back(nullptr);

    std::string base = std::string(LANTERN_BINARY_DIR) + "/e2e-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    StartedProgram started;
    started.outputPath = base + ".out";
    started.errorPath = base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order added, so the output files and the input are
    // opened before the chdir, and a relative input path is resolved against the test's own
    // directory.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, started.outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, started.errorPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Read and write, so that a terminal's device can be the program's input as a shell would give it.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDWR | O_NOCTTY, 0);
    // An empty path leaves the child in this process's current directory; addchdir_np is a
    // platform extension, not plain POSIX.
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    std::string program = std::string(LANTERN_BINARY_DIR) + "/QuietLanternHour";
    char* arguments[] = {program.data(), nullptr};
    pid_t child = 0;
    // posix_spawn returns an error number rather than setting errno; on failure pid stays -1, and
    // waitForProgram then returns a run with exit code -1 and no output.
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        ADD_FAILURE() << "cannot start " << program;
    else
        started.pid = child;
    return started;
}

std::string outputSoFar(const StartedProgram& started) {
    return readFile(started.outputPath);
}

ProgramRun waitForProgram(const StartedProgram& started, std::chrono::seconds deadline) {
    ProgramRun run;
    // A program that never started has nothing to wait for or read.
    if (started.pid < 0)
        return run;
    const pid_t child = started.pid;
    const auto killAt = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, so this polls every 10 ms until
    // it ends or the deadline passes.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > killAt) {
            // The blocking waitpid after SIGKILL reaps the child, and the status it leaves reports
            // the signal, so the exit code becomes -1.
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the program did not end within " << deadline.count() << " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = readFile(started.outputPath);
    run.errors = readFile(started.errorPath);
    // The files are deleted once read, so a later outputSoFar for the same start finds no file and
    // returns an empty string.
    std::remove(started.outputPath.c_str());
    std::remove(started.errorPath.c_str());
    // getline splits at '\n' and adds no empty line for a trailing newline: "a\nb\n" gives {"a",
    // "b"}.
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        run.lines.push_back(line);
    return run;
}

WorkingDirectory::WorkingDirectory() {
    for (const char* folder : {"src", "data"})
        std::filesystem::create_directory_symlink(std::filesystem::path(LANTERN_SOURCE_DIR) / folder,
                                                  path() / folder);
}

// Walks each prefix of the folder, for example "src/shaders": "src" is a link, so it becomes a
// real folder of links into the checkout's src, and "src/shaders" (now one of those links) is
// replaced in turn. Folders that are already real are skipped, so calling this again changes
// nothing.
void WorkingDirectory::detach(const std::filesystem::path& folder) {
    std::filesystem::path relative;
    for (const std::filesystem::path& part : folder) {
        relative /= part;
        const std::filesystem::path here = path() / relative;
        if (!std::filesystem::is_symlink(here))
            continue;
        std::filesystem::remove(here);
        std::filesystem::create_directory(here);
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(LANTERN_SOURCE_DIR) / relative)) {
            const std::filesystem::path link = here / entry.path().filename();
            if (entry.is_directory())
                std::filesystem::create_directory_symlink(entry.path(), link);
            else
                std::filesystem::create_symlink(entry.path(), link);
        }
    }
}

// remove first detaches the parent, so the write creates a new file in a real folder instead of
// writing through a link into the checkout.
void WorkingDirectory::replace(const std::filesystem::path& file, const std::string& contents) {
    remove(file);
    std::ofstream(path() / file, std::ios::binary) << contents;
}

void WorkingDirectory::remove(const std::filesystem::path& file) {
    detach(file.parent_path());
    // Removes the link itself, not the checkout file it points to.
    std::filesystem::remove(path() / file);
}

void WorkingDirectory::makePipe(const std::filesystem::path& file) {
    remove(file);
    if (::mkfifo((path() / file).c_str(), 0600) != 0)
        ADD_FAILURE() << "cannot make a pipe at " << file;
}

std::string readCheckoutFile(const std::filesystem::path& relativePath) {
    return readFile(std::filesystem::path(LANTERN_SOURCE_DIR) / relativePath);
}

// The ASSERT returns before indexing when fewer than four lines exist; each line must start with a
// timestamp of the form [HH:MM:SS].
void expectStartLines(const ProgramRun& run) {
    ASSERT_GE(run.lines.size(), 4u) << run.output;
    const char* expected[] = {"CORE: Initialized Log!", "MESH_SHADER: Initialized Log!",
                              "RAYTRACER: Initialized Log!", "CORE: Initializing DirectX 12 Renderer"};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::regex_match(
            run.lines[i], std::regex(std::string("\\[[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\] ") + expected[i])))
            << run.lines[i];
}

// regex_search finds the summary anywhere in standard error; group 1 is frames presented, group 2
// frames run and group 3 validation findings, which must be 0 whatever frames is.
void expectCleanSummary(const ProgramRun& run, int frames) {
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(run.errors, summary,
                                  std::regex("standin: ([0-9]+) frames presented, ([0-9]+) frames run, mean "
                                             "frame time [0-9.]+ ms, ([0-9]+) validation findings")))
        << run.errors;
    if (frames >= 0) {
        EXPECT_EQ(summary[1].str(), std::to_string(frames)) << "frames presented";
        EXPECT_EQ(summary[2].str(), std::to_string(frames)) << "frames run";
    }
    EXPECT_EQ(summary[3].str(), "0") << run.errors;
}

// Each line is split at whitespace into NAME=VALUE fields, a field without '=' gets an empty value
// and a repeated name keeps its last value; "frame=3 client=800x600" gives frame 3. A line without
// a frame field makes stoull throw.
std::vector<TracedFrame> readTrace(const std::filesystem::path& path) {
    std::vector<TracedFrame> frames;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        TracedFrame traced;
        std::istringstream fields(line);
        for (std::string field; fields >> field;) {
            const size_t equals = field.find('=');
            traced.fields[field.substr(0, equals)] =
                equals == std::string::npos ? "" : field.substr(equals + 1);
        }
        traced.frame = std::stoull(traced.fields["frame"]);
        frames.push_back(traced);
    }
    return frames;
}

// Splits at commas: "1.5,-2,3" gives {1.5, -2, 3}; stof throws on a part that is not a number.
std::vector<float> components(const std::string& value) {
    std::vector<float> numbers;
    if (value == "-")
        return numbers;
    std::istringstream stream(value);
    for (std::string number; std::getline(stream, number, ',');)
        numbers.push_back(std::stof(number));
    return numbers;
}
