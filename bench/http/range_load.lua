-- wrk script of the range bench: every request asks for 64 KiB of the file
-- at a random offset, as a cast receiver seeking and buffering does. The
-- file's size comes as the script's argument.
local size = 0
local piece = 65536
local threads = 0

-- Each thread its own seed, so that they do not ask for the same offsets.
setup = function(thread)
  threads = threads + 1
  thread:set("seed", os.time() * 100 + threads)
end

init = function(args)
  size = tonumber(args[1])
  math.randomseed(seed)
end

request = function()
  local first = math.random(0, size - piece)
  return wrk.format("GET", wrk.path, { ["Range"] = "bytes=" .. first .. "-" .. (first + piece - 1) })
end

-- One line for the bench script: requests a second, p50 and p99 latency in
-- microseconds, then the errors and non-2xx answers wrk counted.
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %.1f %d %d %d\n",
    summary.requests / (summary.duration / 1e6),
    latency:percentile(50), latency:percentile(99),
    e.connect + e.read + e.write + e.status + e.timeout))
end
