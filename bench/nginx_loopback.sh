# Sourced by the comparison scripts: serves a folder over HTTP with nginx on
# a free loopback port, started with a generated config.
#
#   start_nginx_loopback DIR     serves DIR; sets nginx_port and nginx_pid
#   stop_nginx_loopback
#
# Optional, set before starting: nginx_worker_connections (64 by default),
# nginx_main_directives and nginx_http_directives (lines added to the
# config's top level and to its http block), nginx_listen_options (after
# the listen address, such as "backlog=1024"), nginx_launcher (a command put
# before nginx, such as "taskset -c 3").

start_nginx_loopback() {
  local root=$1 conf=$1/.nginx
  command -v nginx >/dev/null || { echo "nginx is not installed" >&2; exit 2; }
  command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 2; }
  nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$conf/tmp"
  local user_line=
  [[ $(id -u) -eq 0 ]] && user_line="user root;"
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
    root $root;
  }
}
CONF
  ${nginx_launcher:-} nginx -p "$conf" -c "$conf/nginx.conf" -e "$conf/error.log" &
  nginx_pid=$!
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" 2>/dev/null && break
    sleep 0.1
  done
}

stop_nginx_loopback() {
  [[ -n "${nginx_pid:-}" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
}
