# Sourced by the comparison scripts: serves a folder over HTTP with nginx on
# a free loopback port, started with a generated config.
#
#   start_nginx_loopback DIR     serves DIR; sets nginx_port and nginx_pid
#   stop_nginx_loopback          stops every nginx started here
#
# Optional, set before starting: nginx_worker_connections (64 by default),
# nginx_main_directives and nginx_http_directives (lines added to the
# config's top level and to its http block), nginx_listen_options (after
# the listen address, such as "backlog=1024"), nginx_launcher (a command put
# before nginx, such as "taskset -c 3"), nginx_proxy_pass (an origin URL:
# the server relays every request to it instead of serving DIR, which then
# holds only the config).

start_nginx_loopback() {
  local root=$1 conf=$1/.nginx
  command -v nginx >/dev/null || { echo "nginx is not installed" >&2; exit 2; }
  command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 2; }
  nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$conf/tmp"
  local user_line=
  [[ $(id -u) -eq 0 ]] && user_line="user root;"
  local serve="root $root;"
  # Relaying as a proxy does: the answer passes through in buffers as the
  # client takes it, never parked in a temporary file.
  [[ -n "${nginx_proxy_pass:-}" ]] && serve="location / {
      proxy_pass ${nginx_proxy_pass};
      proxy_http_version 1.1;
      proxy_buffering on;
      proxy_max_temp_file_size 0;
      proxy_buffer_size 128k;
      proxy_buffers 4 128k;
      proxy_busy_buffers_size 256k;
    }"
  cat > "$conf/nginx.conf" <<CONF
$user_line
${nginx_main_directives:-}
daemon off;
worker_processes 1;
pid $conf/nginx.pid;
error_log $conf/error.log;
events { worker_connections ${nginx_worker_connections:-64}; }
http {
  access_log off;
  ${nginx_http_directives:-}
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $conf/tmp/body;
  proxy_temp_path $conf/tmp/proxy;
  fastcgi_temp_path $conf/tmp/fastcgi;
  uwsgi_temp_path $conf/tmp/uwsgi;
  scgi_temp_path $conf/tmp/scgi;
  server {
    listen 127.0.0.1:$nginx_port ${nginx_listen_options:-};
    $serve
  }
}
CONF
  ${nginx_launcher:-} nginx -p "$conf" -c "$conf/nginx.conf" -e "$conf/error.log" &
  nginx_pid=$!
  nginx_pids+=("$nginx_pid")
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" 2>/dev/null && break
    sleep 0.1
  done
}

nginx_pids=()
stop_nginx_loopback() {
  local pid
  for pid in "${nginx_pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  nginx_pids=()
  nginx_pid=
}
