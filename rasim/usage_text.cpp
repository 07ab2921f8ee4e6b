// SPDX-License-Identifier: Apache-2.0
#include "rasim/usage_text.h"

#include "orv/version.h"

namespace orv::rasim {

const char* const kUsage = R"(Usage: orv-rasim --data DIR COMMAND [OPTIONS]
  or:  orv-rasim COMMAND --help
  or:  orv-rasim --help | --version

A local RA service that speaks the tool's protocol over HTTPS, for development,
demos and end-to-end tests. DIR holds its state: the CA keys and certificates,
ca.pem (the CA certificates a client trusts), the server certificate, the
SQLite database and the demo PFX files. It is created on first start.
--data may also come after the command; options may come in any order, as
--name VALUE or --name=VALUE.

Commands:
  serve [--listen HOST:PORT] [--issue-delay SECONDS] [--validity-days N] [...]
                            serve HTTPS (its options are listed below). The
                            default address is 127.0.0.1:8443; port 0 picks a
                            free port. Once connections are accepted the first
                            line on standard output is
                            "listening on https://HOST:PORT". SIGINT or SIGTERM
                            stops it.
  account add ACCOUNT --pass SRC [--not-opened]
                            add an account (letters and digits, stored in upper
                            case); --not-opened leaves its certificate service
                            closed
  account list              list the accounts
  account open ACCOUNT      open the certificate service of an account
  account close ACCOUNT     close it again
  account passwd ACCOUNT --pass SRC
                            set a new password

  cert list ACCOUNT         list the account's certificates with their status
  cert expire APPLYID --days-left N
                            sign the certificate again (same serial and key)
                            to end N days from now: negative for expired,
                            0 to 30 for about to expire
  cert ready APPLYID        make a certificate that waits for its delay
                            fetchable now
  cert revoke APPLYID       revoke (status 20); cert restore APPLYID undoes it
  cert status APPLYID CODE  report CODE (for example 12) as the status; "auto"
                            goes back to the computed status

  mobile add ACCOUNT --device CODE [--days-left N]
                            add a mobile-app certificate (CODE such as IP, IA,
                            AP, AA, WP, TV; default 365 days left)

  fault set OPERATION CODE [--message TEXT] [--times N]
                            answer OPERATION with "CODE<TAB>TEXT" (N times, or
                            until cleared). OPERATION is login, opencertstatus,
                            querycert, applycert, renewcert, fetchcert, upload
                            or version (for version the text replaces the
                            whole reply)
  fault clear [OPERATION]   remove one or all faults
  fault list                list the faults

Options of serve:
  --listen HOST:PORT        the address to serve (default 127.0.0.1:8443)
  --issue-delay SECONDS     a new certificate can be fetched only SECONDS after
                            its application (default 0); above 10 the tool's
                            fetch fails and the repair path can be shown
  --validity-days N         validity of issued certificates, 1 to 3650 days
                            (default 365; 30 or less issues certificates that
                            are about to expire)
  --tool-version TEXT       version the version information names (default
                            )" ORV_VERSION R"(; another value shows the update
                            dialog)
  --demo-pass SRC           password of the demo accounts and demo PFX files,
                            used only when they are seeded on first start
                            (default demo1234)
  --no-login-check          accept account operations without a login session
                            (for clients that keep no cookies; not safe)
  --login-lockout SECONDS   after 5 failed logins in a row an account refuses
                            logins for SECONDS (default 60; 0 turns it off)
  --client-timeout SECONDS  time a client has for the handshake and headers of
                            a request, and again for its body (default 10); a
                            slower client is disconnected

Options:
  --data DIR                the data folder (needed by every command)
  -h, --help                print this help and exit; after a command, that
                            command's help
  --version                 print the version and exit

Password sources (SRC):
  env:NAME, file:PATH (first line), stdin (one line). Passwords are never taken
  from the command line itself.

Demo accounts, seeded on first start (password demo1234 unless --demo-pass):
  A123456789  service opened, no certificate: can apply
  B123456789  service not opened, no certificate
  C123456789  certificate about to expire (20 days), three mobile certificates;
              its PFX file is DIR/demo/C123456789_ORV.pfx
  D123456789  certificate expired ten days ago; DIR/demo/D123456789_ORV.pfx

Exit status:
  0  success
  1  failure
  2  usage error
)";

}  // namespace orv::rasim
