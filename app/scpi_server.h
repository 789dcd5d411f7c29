// The remote control's server: a SCPI server on a raw TCP socket (scpi_port, listening on
// scpi_bind), for up to SCPI_CLIENTS clients at once, each with its own session. The
// program stays single-threaded: the sweep serves the sockets where it tests for a key,
// at most once every SCPI_SERVE_INTERVAL_NS, and a wait for a key serves them while it
// waits. Owns the listening socket, the client sockets and their sessions.
#pragma once

constexpr int SCPI_CLIENTS = 4;
// How often the sweep looks at the sockets: one poll of them all at most this often, so a
// connected but idle client costs one system call per interval, never one per point.
constexpr long SCPI_SERVE_INTERVAL_NS = 500000;

// Starts listening when scpi_port is set (never with classic=1) and puts the server in
// the sweep's and the keyboard's waits. Returns 0, or EXIT_FATAL_STARTUP after a console
// message when the address cannot be listened on: a run that was asked to serve must.
int scpi_server_open();
void scpi_server_close();
bool scpi_server_running();

// The sweep's remote handler: serves the sockets when the interval has passed; true when
// the clients' requests end the pass.
bool scpi_serve_point();
// Serves the sockets, waiting up to ms for something to happen.
void scpi_serve_wait(int ms);
// The clients connected now.
int scpi_client_count();
