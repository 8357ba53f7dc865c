#!/usr/bin/env python3
"""Scene centre of product.xml as the translation must find it: the four
corners projected to WGS84 UTM (zone of their mean longitude) with cs2cs,
interpolated at sample 8/2 of 8 and line 400/2 of 400, and projected back.
Also the earth radius there and the satellite height from the earth's centre."""
import math
import subprocess

corners = [(49.35, -123.30), (49.37, -122.95), (49.12, -123.34), (49.14, -122.99)]
zone = int((sum(c[1] for c in corners) / 4 + 180) / 6) + 1
utm = f"+proj=utm +zone={zone} +datum=WGS84"


def cs2cs(args, lines):
    out = subprocess.run(["cs2cs", "-f", "%.10f"] + args, input="\n".join(lines) + "\n",
                         capture_output=True, text=True, check=True).stdout
    return [tuple(map(float, l.split()[:2])) for l in out.splitlines()]


xy = cs2cs(["+proj=longlat", "+datum=WGS84", "+to"] + utm.split(), [f"{lon} {lat}" for lat, lon in corners])
F, G = 4 / 8, 200 / 400
start = [xy[0][k] + F * (xy[1][k] - xy[0][k]) for k in range(2)]
end = [xy[2][k] + F * (xy[3][k] - xy[2][k]) for k in range(2)]
point = [start[k] + G * (end[k] - start[k]) for k in range(2)]
lon, lat = cs2cs(utm.split() + ["+to", "+proj=longlat", "+datum=WGS84"], [f"{point[0]} {point[1]}"])[0]
a, b = 6378137.0, 6356752.314245
phi = math.radians(lat)
er = a * b / math.sqrt(a * a * math.sin(phi) ** 2 + b * b * math.cos(phi) ** 2)
print(f"zone {zone} centre {lat:.10f} {lon:.10f} earth_radius {er:.6f} satellite_height {798000.0 + er:.6f}")
