-- Fills a fleet database for the benchmark, set-based, in the transaction
-- that created its tables (with wal_level = minimal the rows then skip the
-- write-ahead log). bench/run.sh runs it between the tables part of the
-- schema (data/schema/1-tables.sql) and its other parts, so the keys and
-- foreign keys are built once over the loaded rows instead of row by row.
--
-- psql variables:
--   groups          companies of ordinary size
--   users           their users, spread round-robin over the groups; the
--                   first user of each group is its superuser
--   vehicles        their vehicles, spread round-robin over the groups
--   large_vehicles  vehicles of one more, large group (0: none)
--   large_copies    rows of each expiry kind per vehicle of the large group
--   password_hash   the stored password of every user (a bcrypt hash)
--
-- Every ordinary vehicle has one row of each expiry kind. Group g's users
-- are user<n>@fleet<g>.example; the large group's user is
-- manager@large-fleet.example.

\set ON_ERROR_STOP 1

INSERT INTO group_table (id_group, group_date)
SELECT g, date '2015-01-01' + (g % 3650)
FROM generate_series(1, :groups + CASE WHEN :large_vehicles > 0 THEN 1 ELSE 0 END) AS g;

INSERT INTO user_table (id_user, email, password, data_register, confirmed, id_group, superuser)
SELECT u, 'user' || u || '@fleet' || ((u - 1) % :groups + 1) || '.example', :'password_hash',
       timestamptz '2020-01-01 08:00+00' + u * interval '7 minutes', true, (u - 1) % :groups + 1,
       u <= :groups
FROM generate_series(1, :users) AS u;

INSERT INTO user_table (id_user, email, password, data_register, confirmed, id_group, superuser)
SELECT :users + 1, 'manager@large-fleet.example', :'password_hash', timestamptz '2019-06-01 08:00+00', true,
       :groups + 1, true
WHERE :large_vehicles > 0;

-- Ordinary vehicles first, then the large group's: a vehicle's number is its key.
INSERT INTO auto_table (id_group, id_auto, registration_number, chassis_series, date_register, managed,
    warranty_expiration_date, days_before_warranty_expiration_date, lease_expiration_date,
    days_before_lease_expiration_date, sent_warranty, sent_lease, guser)
SELECT CASE WHEN v <= :vehicles THEN (v - 1) % :groups + 1 ELSE :groups + 1 END,
       v, 'KV-' || v, 'WVWZZZ1JZ' || lpad(v::text, 8, '0'),
       timestamptz '2021-01-01 09:00+00' + v * interval '1 minute',
       'Driver ' || (v % 997),
       date '2026-01-01' + (v % 1500), 10 + v % 50,
       date '2026-06-01' + (v % 1200), 15 + v % 40,
       false, false, 'user1@fleet1.example'
FROM generate_series(1, :vehicles + :large_vehicles) AS v;

-- One row of each kind per ordinary vehicle, large_copies per vehicle of
-- the large group; keys ascend with the vehicle.
CREATE TEMPORARY TABLE bench_record_slots ON COMMIT DROP AS
SELECT v AS id_auto, c AS copy
FROM generate_series(1, :vehicles + :large_vehicles) AS v
CROSS JOIN LATERAL generate_series(1, CASE WHEN v <= :vehicles THEN 1 ELSE :large_copies END) AS c;

INSERT INTO inspection_table (id_auto, date_inspection, days_before_inspection_expiration_date, date_change,
    sent, guser)
SELECT id_auto, date '2026-03-01' + ((id_auto + copy * 31) % 900), 14, timestamptz '2025-01-01 10:00+00', false,
       'user1@fleet1.example'
FROM bench_record_slots ORDER BY id_auto, copy;

INSERT INTO vignette_table (id_auto, date_vignette, days_before_vignette_expiration_date, date_change, sent, guser)
SELECT id_auto, date '2026-02-01' + ((id_auto + copy * 29) % 700), 7, timestamptz '2025-01-02 10:00+00', false,
       'user1@fleet1.example'
FROM bench_record_slots ORDER BY id_auto, copy;

INSERT INTO insurance_table (id_auto, date_insurance, days_before_insurance_expiration_date, date_change, broker,
    phone, insurer, sent, guser)
SELECT id_auto, date '2026-04-01' + ((id_auto + copy * 37) % 800), 20, timestamptz '2025-01-03 10:00+00',
       'Broker ' || (id_auto % 89), '+40 21 555 ' || lpad((id_auto % 10000)::text, 4, '0'),
       'Insurer ' || (id_auto % 53), false, 'user1@fleet1.example'
FROM bench_record_slots ORDER BY id_auto, copy;

INSERT INTO casco_table (id_auto, date_casco, days_before_casco_expiration_date, date_change, broker, phone,
    insurer, sent, guser)
SELECT id_auto, date '2026-05-01' + ((id_auto + copy * 41) % 800), 21, timestamptz '2025-01-04 10:00+00',
       'Broker ' || (id_auto % 83), '+40 21 556 ' || lpad((id_auto % 10000)::text, 4, '0'),
       'Casco ' || (id_auto % 47), false, 'user1@fleet1.example'
FROM bench_record_slots ORDER BY id_auto, copy;

INSERT INTO accessory_table (id_auto, date_extinguisher, days_before_expiration_extinguisher, date_kit,
    days_before_expiration_kit, date_change, sent_extinguisher, sent_kit, guser)
SELECT id_auto, date '2026-07-01' + ((id_auto + copy * 43) % 900), 10,
       date '2026-08-01' + ((id_auto + copy * 47) % 900), 12, timestamptz '2025-01-05 10:00+00', false, false,
       'user1@fleet1.example'
FROM bench_record_slots ORDER BY id_auto, copy;

-- The keys were given explicitly: the sequences go on after them.
SELECT setval(pg_get_serial_sequence('group_table', 'id_group'), (SELECT max(id_group) FROM group_table));
SELECT setval(pg_get_serial_sequence('user_table', 'id_user'), (SELECT max(id_user) FROM user_table));
SELECT setval(pg_get_serial_sequence('auto_table', 'id_auto'), (SELECT max(id_auto) FROM auto_table));
SELECT setval(pg_get_serial_sequence('inspection_table', 'id_inspection'),
    (SELECT max(id_inspection) FROM inspection_table));
SELECT setval(pg_get_serial_sequence('vignette_table', 'id_vignette'), (SELECT max(id_vignette) FROM vignette_table));
SELECT setval(pg_get_serial_sequence('insurance_table', 'id_insurance'),
    (SELECT max(id_insurance) FROM insurance_table));
SELECT setval(pg_get_serial_sequence('casco_table', 'id_casco'), (SELECT max(id_casco) FROM casco_table));
SELECT setval(pg_get_serial_sequence('accessory_table', 'id_accessory'),
    (SELECT max(id_accessory) FROM accessory_table));
