// https through the connector: Python's http.server wrapped in TLS on
// 127.0.0.1, with a CA and a server certificate that openssl makes inside
// the test. Trusted, the page arrives (redirects included); signed by a CA
// the client does not trust, the request fails.
#include "feedloom/core/WebConnector.h"

#include "platform/io/Network.h"
#include "platform/system/Process.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace feedloom {
namespace {

const char* SERVER_SCRIPT = R"(import http.server, ssl, sys, os, threading
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == '/redirect':
            self.send_response(302)
            self.send_header('Location', '/page.html')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        body = b'<p>secure</p>'
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
# Never outlives a test that forgot it.
threading.Timer(120, lambda: os._exit(0)).start()
with open(sys.argv[3] + '.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[3] + '.tmp', sys.argv[3])
server.serve_forever()
)";

bool run(const std::string& program, const std::vector<std::string>& args)
{
    platform::Process p = platform::startProcessOs(program, args);
    if (!p.valid() || p.wait(60000) != 0)
        return false;
    uint32_t code = 1;
    return p.exitCode(code) && code == 0;
}

class WebConnectorHttps : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        auto makeCa = [&](const std::string& name) {
            std::vector<std::string> args = {"req", "-x509"};
            args.insert(args.end(), ec.begin(), ec.end());
            args.insert(args.end(), {"-keyout", root / (name + ".key"), "-out", root / (name + ".pem"), "-days", "2",
                                     "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
                                     "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
            return run("openssl", args);
        };
        ASSERT_TRUE(makeCa("testca")) << "openssl is needed for this test";
        ASSERT_TRUE(makeCa("otherca"));
        std::vector<std::string> csr = {"req"};
        csr.insert(csr.end(), ec.begin(), ec.end());
        csr.insert(csr.end(), {"-keyout", root / "server.key", "-out", root / "server.csr", "-subj", "/CN=127.0.0.1"});
        ASSERT_TRUE(run("openssl", csr));
        std::ofstream(root / "ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                           "extendedKeyUsage=serverAuth\n";
        ASSERT_TRUE(run("openssl", {"x509", "-req", "-in", root / "server.csr", "-CA", root / "testca.pem", "-CAkey",
                                    root / "testca.key", "-CAcreateserial", "-out", root / "server.pem", "-days", "2",
                                    "-extfile", root / "ext.cnf"}));
        std::ofstream(root / "server.py") << SERVER_SCRIPT;
        server = platform::startProcessOs("python3", {root / "server.py", root / "server.pem", root / "server.key",
                                                      root / "port"});
        ASSERT_TRUE(server.valid());
        for (int i = 0; i < 1000 && !std::filesystem::exists(root / "port"); ++i) {
            ASSERT_EQ(server.wait(0), platform::WAIT_TIMEOUT) << "the https server ended early";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream(root / "port") >> port;
        ASSERT_GT(port, 0);
    }

    void TearDown() override
    {
        platform::setTrustedCaFile("");
        if (server.valid()) {
            kill(server.pid(), SIGTERM);
            server.wait(10000);
        }
    }

    int32_t get(const std::string& path, std::string& body, std::string& resolved)
    {
        UrlRef ref;
        assignAnsi(ref.reference, "https://127.0.0.1:" + std::to_string(port) + path);
        foundation::File file;
        foundation::String resolvedUrl;
        int32_t code = connector.download(ref, file, resolvedUrl, CONTENT_TYPE_STRICT, nullptr, nullptr);
        resolved = ansiBytes(resolvedUrl);
        body.clear();
        char block[256];
        for (uint32_t n; file.isOpen() && (n = file.read(block, sizeof block)) > 0;)
            body.append(block, n);
        return code;
    }

    platformtest::TempRoot root{true};
    platform::Process server;
    int port = 0;
    WebConnector connector;
};

TEST_F(WebConnectorHttps, TrustedCertificateGivesThePage)
{
    platform::setTrustedCaFile(root / "testca.pem");
    std::string body, resolved;
    EXPECT_EQ(get("/page.html", body, resolved), WEB_OK);
    EXPECT_EQ(body, "<p>secure</p>");
    EXPECT_EQ(get("/redirect", body, resolved), WEB_OK);
    EXPECT_EQ(resolved, "https://127.0.0.1:" + std::to_string(port) + "/page.html");
    EXPECT_EQ(body, "<p>secure</p>");
}

TEST_F(WebConnectorHttps, UntrustedCertificateIsRefused)
{
    std::string body, resolved;
    platform::setTrustedCaFile(root / "otherca.pem");
    EXPECT_EQ(get("/page.html", body, resolved), WEB_UNKNOWN);
    EXPECT_EQ(body, "");
    platform::HttpSession session("test");
    auto request = platform::HttpRequest::open(session, platform::HttpRequest::Method::get,
                                               "https://127.0.0.1:" + std::to_string(port) + "/page.html");
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->send());
    EXPECT_EQ(request->error(), platform::HttpError::secureChannel);
    // The system's store does not know the test's CA either.
    platform::setTrustedCaFile("");
    EXPECT_EQ(get("/page.html", body, resolved), WEB_UNKNOWN);
}

} // namespace
} // namespace feedloom
