"""The kelvar tool beside other programs that read the same from the same simulator, as whole processes."""

import os
import subprocess
import tempfile

from relay import HttpRelay, UdpRelay, make_certificate
from running import start_simulator

USER, PASSWORD = "admin", "kelvar-demo"
NAMESPACE = "root/cimv2"
LOG = "/redfish/v1/Systems/1/LogServices"


class Simulator:
    """The simulated machine, with its ports; ends with this process."""

    def __init__(self, build):
        self._process, self.ports = start_simulator(build, "--machine", "full", "--log-entries", "1000", "--sensors", "500")

    def stop(self):
        self._process.stdin.close()
        self._process.wait()


def commands(build, ports):
    """(what, protocol, kelvar's command, [(peer, its command)]) with the given ports."""
    here = os.path.dirname(__file__)
    redfish, cim, ipmi = ports["redfish"], ports["cim"], ports["ipmi"]
    kelvar = f"{build}/tools/kelvar/kelvar"
    base = f"https://127.0.0.1:{redfish}"
    over_redfish = [kelvar, f"redfish://{USER}@127.0.0.1:{redfish}"]
    over_ipmi = [kelvar, f"ipmi://{USER}@127.0.0.1:{ipmi}"]
    over_cim = [kelvar, f"cim+http://{USER}@127.0.0.1:{cim}"]
    redfishtool = ["redfishtool", "-r", f"127.0.0.1:{redfish}", "-u", USER, "-p", PASSWORD, "-S", "Always", "-A", "Basic"]
    sushy = ["/usr/bin/python3", f"{here}/sushy_read.py", str(redfish)]
    ipmitool = ["ipmitool", "-I", "lanplus", "-C", "3", "-H", "127.0.0.1", "-p", str(ipmi), "-U", USER, "-P", PASSWORD]
    ipmi_fru = ["ipmi-fru", "-D", "LAN_2_0", "-I", "3", "-h", f"127.0.0.1:{ipmi}", "-u", USER, "-p", PASSWORD,
                "-W", "opensesspriv"]

    def curl(*paths):
        command = ["curl", "-sk", "-u", f"{USER}:{PASSWORD}"]
        for path in paths:
            command += ["-o", "/dev/null", base + path]
        return command

    def wbemcli(name):
        return ["wbemcli", "ei", f"http://{USER}:{PASSWORD}@127.0.0.1:{cim}/{NAMESPACE}:{name}"]

    inventory = "/redfish/v1/UpdateService/FirmwareInventory?$expand=.($levels=1)"
    return [
        ("kelvar --version", None, [kelvar, "--version"], [("curl --version", ["curl", "--version"])]),
        ("kelvar firmware", "redfish", over_redfish + ["firmware"],
         [("curl, same URL", curl(inventory)), ("redfishtool raw GET", redfishtool + ["raw", "GET", inventory]),
          ("python3-sushy", sushy + ["firmware"])]),
        ("kelvar system", "redfish", over_redfish + ["system"],
         [("curl, same URLs", curl("/redfish/v1/Systems", "/redfish/v1/Systems/1")),
          ("redfishtool Systems", redfishtool + ["Systems", "-1"]), ("python3-sushy", sushy + ["system"])]),
        ("kelvar log, 1000 entries", "redfish", over_redfish + ["log"],
         [("curl, same URLs", curl("/redfish/v1/Systems", "/redfish/v1/Systems/1", LOG, f"{LOG}/StandardLog/Entries"))]),
        ("kelvar components", "ipmi", over_ipmi + ["components"],
         [("ipmitool fru print", ipmitool + ["fru", "print"]), ("ipmi-fru, cached SDR", ipmi_fru)]),
        ("kelvar system", "ipmi", over_ipmi + ["system"], [("ipmitool fru print 0", ipmitool + ["fru", "print", "0"])]),
        ("kelvar sensors, 500", "cim", over_cim + ["sensors"], [("wbemcli ei", wbemcli("CIM_NumericSensor"))]),
        ("kelvar log, 1000 entries", "cim", over_cim + ["log"],
         [("wbemcli ei", wbemcli("QEL_StandardMessageLogEntry"))]),
    ]


def count(protocol, ports, certificate, make_command, environment):
    """Requests and connections of one run through a relay."""
    if protocol is None:
        return None, None
    port = ports[protocol]
    relay = UdpRelay(port) if protocol == "ipmi" else HttpRelay(port, certificate if protocol == "redfish" else None)
    subprocess.run(make_command({**ports, protocol: relay.port}), env=environment, check=True, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return relay.requests, relay.connections


def measure(build, rounds, own, other, environment):
    output = subprocess.run([f"{build}/bench/process/measure_process", str(rounds), *own, "--", *other],
                            env=environment, check=True, stdout=subprocess.PIPE, text=True).stdout
    return [[float(value) for value in line.split()] for line in output.splitlines()]


def rows(build, quick):
    """Rows for the table, one at a time."""
    rounds = 7 if quick else 21
    simulator = Simulator(build)
    with tempfile.TemporaryDirectory() as home:
        unwanted = {"REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"}  # they would make python3-sushy verify the certificate
        environment = {key: value for key, value in os.environ.items() if key not in unwanted}
        environment |= {"HOME": home, "KELVAR_PASSWORD": PASSWORD}
        certificate = make_certificate(home)
        plan = commands(build, simulator.ports)
        for index, (what, protocol, own, peers) in enumerate(plan):
            own_traffic = count(protocol, simulator.ports, certificate,
                                lambda ports, i=index: commands(build, ports)[i][2], environment)
            for number, (peer, other) in enumerate(peers):
                traffic = count(protocol, simulator.ports, certificate,
                                lambda ports, i=index, n=number: commands(build, ports)[i][3][n][1], environment)
                first, second = measure(build, rounds, own, other, environment)
                names = {"redfish": "Redfish", "ipmi": "IPMI", "cim": "CIM"}
                yield {"operation": f"{what} over {names[protocol]}" if protocol else what, "against": peer,
                       "wall": (first[0], second[0]), "cpu": (first[1], second[1]), "peak": (first[2], second[2]),
                       "requests": (own_traffic[0], traffic[0]), "connections": (own_traffic[1], traffic[1])}
    simulator.stop()
