// The update check and the installer start against a loopback HTTPS server with a throwaway certificate: the
// manifest round trip, HTTPS only, and an installer started only when its signature holds.
#include "app/update/update_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>

#include "platform/detached_start.h"
#include "support/temp_dir.h"

namespace quillmar::app {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives UpdateService from the version check to the started installer, against a real HTTPS
// server on the loopback address. TestKey makes an Ed25519 pair: the public half goes into the
// service's settings, the private half signs the installer's bytes. LoopbackHttps answers from a
// table of routes that a test may change while the server runs. UpdateWorld joins the two and
// counts starts and exit requests, which shows whether a refused installer was run. install_update
// takes only an address that an earlier check_for_update offered, so the tests check first.
struct TestKey {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key { EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
        EVP_PKEY_free };

    Ed25519PublicKey public_key() const
    {
        Ed25519PublicKey raw {};
        // Goes in as the buffer's size and comes back as the number of bytes written, 32 for an
        // Ed25519 key.
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length);
        return raw;
    }

    std::string sign(const std::string& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // Ed25519 hashes the message itself, so the digest stays null and the whole message has to
        // go through a single EVP_DigestSign call.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
        // An Ed25519 signature is always 64 bytes, so no first call is needed to ask for the size.
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
            reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return signature;
    }
};

// Serves canned bodies by path over HTTPS on 127.0.0.1, with a self-signed certificate made for the test.
class LoopbackHttps {
public:
    // Once this returns, the certificate file exists, the port is known and the server is running.
    // It throws when the openssl command fails.
    explicit LoopbackHttps(const testing::TempDir& folder)
        : m_cert(folder.path() + "/cert.pem")
    {
        const std::string key = folder.path() + "/key.pem";
        // The address is given as a subjectAltName because a client that connects to an IP address
        // checks it against that entry. -nodes leaves the key without a passphrase, so the server
        // can load it unattended.
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                                    " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout "
            + key + " -out " + m_cert + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("openssl could not make a test certificate");
        m_server = std::make_unique<httplib::SSLServer>(m_cert.c_str(), key.c_str());
        m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            // Requests are handled on the server's threads while the test may be calling serve, so
            // both sides lock the route table.
            std::lock_guard lock(m_mutex);
            auto found = m_routes.find(request.path);
            if (found == m_routes.end()) {
                response.status = 404;
                return;
            }
            // A body of this form is an instruction, not content: the 9 characters of "redirect:"
            // are cut off and the rest becomes the target.
            if (found->second.starts_with("redirect:")) {
                response.set_redirect(found->second.substr(9));
                return;
            }
            response.set_content(found->second, "application/octet-stream");
        });
        // Binding before the thread starts means that base() has its port as soon as the
        // constructor is done, and letting the system choose the port avoids clashes.
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        while (!m_server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    ~LoopbackHttps()
    {
        // The stop has to come first: it makes listen_after_bind return, and without it the join
        // would wait forever. The join cannot be left out either, since destroying a joinable
        // std::thread ends the program.
        m_server->stop();
        m_thread.join();
    }

    // Replaces an earlier body on the same path, which lets one test go through several answers.
    void serve(const std::string& path, std::string body)
    {
        std::lock_guard lock(m_mutex);
        m_routes[path] = std::move(body);
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    const std::string& certificate() const { return m_cert; }

private:
    std::string m_cert;
    std::unique_ptr<httplib::SSLServer> m_server;
    int m_port { 0 };
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_routes;
};

// Member order matters. The folder is made before the server that writes its certificate there and
// is destroyed after it, and arguments_file has to be ready before the script text that contains
// it.
struct UpdateWorld {
    testing::TempDir folder;
    LoopbackHttps server { folder };
    TestKey signer;
    std::atomic<int> exits { 0 };
    std::atomic<int> starts { 0 };
    const std::string installer_path = "/products/Quillmar_Setup_2.1.0.exe";
    const std::string arguments_file = folder.path() + "/arguments.txt";
    // The installer is a shell script that writes its arguments to a file, which proves that it
    // ran and with what.
    const std::string installer = "#!/bin/sh\necho \"$@\" > " + arguments_file + "\n";

    // The callbacks capture this world, so it must outlive the service. An empty base selects the
    // loopback server, and its self-signed certificate is accepted because it is passed as the CA
    // file.
    UpdateService service(std::string base = "")
    {
        return UpdateService(UpdateSettings {
            .server_base = base.empty() ? server.base() : base,
            .public_key = signer.public_key(),
            .ca_file = server.certificate(),
            .temp_folder = folder.path(),
            .start_installer =
                [this](const std::filesystem::path& program, const std::vector<std::string>& arguments) {
                    // Counted before the start is tried, so a start that fails would show up too.
                    ++starts;
                    return platform::start_detached(program, arguments);
                },
            .request_exit = [this] { ++exits; },
        });
    }

    // Leaves out the ".sig" file, so a test that wants the installer to run has to serve the
    // signature itself.
    void offer_update()
    {
        server.serve("/products/version.json", R"({"Quillmar":"2.1.0"})");
        server.serve(installer_path, installer);
    }
};

TEST(UpdateCheck, ReadsTheManifestOverHttps)
{
    UpdateWorld world;
    world.offer_update();
    auto service = world.service();
    auto answer = service.check_for_update();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer,
        R"({"currentVersion":"1.0.0","latestVersion":"2.1.0","updateAvailable":true,"downloadUrl":")"
            + world.server.base()
            + R"(/products/Quillmar_Setup_2.1.0.exe","installerName":"Quillmar_Setup_2.1.0.exe"})");
}

TEST(UpdateCheck, FailuresCarryTheirTexts)
{
    UpdateWorld world;
    auto service = world.service();
    // No route has been set yet, so the server answers 404.
    EXPECT_EQ(service.check_for_update().error(), "Version server returned HTTP 404 Not Found");
    world.server.serve("/products/version.json", "nothing here\n");
    EXPECT_EQ(service.check_for_update().error(), "Quillmar version info not found");
    // HTTPS only: a plain address and a redirect to one are refused before any request is answered.
    EXPECT_THAT(
        world.service("http://127.0.0.1:9").check_for_update().error(), StartsWith("Failed to fetch version info: "));
    world.server.serve("/products/version.json", "redirect:http://127.0.0.1:9/products/version.json");
    EXPECT_THAT(service.check_for_update().error(), StartsWith("Failed to fetch version info: "));
}

TEST(InstallUpdate, TakesOnlyTheAddressTheLastCheckOffered)
{
    UpdateWorld world;
    world.offer_update();
    auto service = world.service();
    const std::string offered = world.server.base() + world.installer_path;
    // Even the right address is refused while no check has offered it.
    EXPECT_THAT(service.install_update(offered).error(), StartsWith("Failed to download update: "));
    ASSERT_TRUE(service.check_for_update());
    // The match covers the whole address: another version on the same host, another host with the
    // same path, and the offered address with something appended all fail.
    for (const std::string& foreign : { world.server.base() + "/products/Quillmar_Setup_9.0.exe",
             std::string("https://elsewhere.example/products/Quillmar_Setup_2.1.0.exe"), offered + "/../x" })
        EXPECT_THAT(service.install_update(foreign).error(), StartsWith("Failed to download update: ")) << foreign;
    EXPECT_EQ(world.starts, 0);
}

TEST(InstallUpdate, AMissingOrWrongSignatureStartsNothing)
{
    UpdateWorld world;
    world.offer_update();
    auto service = world.service();
    ASSERT_TRUE(service.check_for_update());
    const std::string offered = world.server.base() + world.installer_path;
    TestKey stranger;
    // The cases are no signature at all, the right bytes signed with a stranger's key, the right
    // key over other bytes, and 5 bytes instead of 64. The missing one has to come first, because
    // a route stays once it is served.
    for (std::optional<std::string> signature :
        { std::optional<std::string>(), std::optional(stranger.sign(world.installer)),
            std::optional(world.signer.sign(world.installer + "tampered")), std::optional(std::string("short")) }) {
        if (signature)
            world.server.serve(world.installer_path + ".sig", *signature);
        EXPECT_EQ(service.install_update(offered).error(), "Failed to start installer: signature check failed");
    }
    EXPECT_EQ(world.starts, 0);
    EXPECT_EQ(world.exits, 0);
    // No refused download is left behind.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(world.folder.path()))
        left.push_back(entry.path().filename().string());
    // The certificate and key files lie in the same folder, so only the names of downloads are
    // checked.
    EXPECT_THAT(left, ::testing::Each(::testing::Not(StartsWith("quillmar-update-"))));
}

TEST(InstallUpdate, ASignedInstallerStartsWithItsArgumentsAndTheProgramExits)
{
    UpdateWorld world;
    world.offer_update();
    world.server.serve(world.installer_path + ".sig", world.signer.sign(world.installer));
    auto service = world.service();
    ASSERT_TRUE(service.check_for_update());
    auto installed = service.install_update(world.server.base() + world.installer_path);
    ASSERT_TRUE(installed) << installed.error();
    // Read right after install_update returns, so the exit has to be requested before that.
    EXPECT_EQ(world.exits, 1);
    std::string arguments;
    // The installer runs detached and may write its file later. The loop looks up to 100 times, 50
    // ms apart, so about 5 seconds, and stops at the first text it finds.
    for (int i = 0; i < 100 && arguments.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(world.arguments_file);
        arguments.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // echo puts one space between the arguments and a line feed at the end.
    EXPECT_EQ(arguments, "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS\n");
}

TEST(InstallUpdate, ADownloadThatFailsSaysHow)
{
    UpdateWorld world;
    // Only the manifest is served, so the check succeeds and the 404 comes from the download.
    world.server.serve("/products/version.json", R"({"Quillmar":"2.1.0"})");
    auto service = world.service();
    ASSERT_TRUE(service.check_for_update());
    EXPECT_EQ(service.install_update(world.server.base() + world.installer_path).error(),
        "Download failed with HTTP 404 Not Found");
}

} // namespace
} // namespace quillmar::app
