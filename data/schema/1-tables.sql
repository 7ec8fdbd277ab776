-- Fleet database schema of Kavrel Alerts, part 1 of 5: the tables.
--
-- The schema is one file per part, run in the order of their names (the
-- tables, then their keys and constraints, then the indexes, then the
-- accounts' rights, then the alert service's own objects), so that rows can
-- be loaded between the tables and their keys (bench/run.sh) and the last
-- three parts run alone on an older database (kavrel-setup schema); nothing
-- splits SQL text.
--
-- Applied once per database by the installation tool (kavrel-setup schema);
-- the client never runs it. The client and the alert service share these
-- tables: the sent flags are the alert service's to write.
--
-- The moments the client writes (user_table.data_register,
-- auto_table.date_register, date_change of the record tables) are timestamptz,
-- so the time of day the client stamps is kept whatever the client's time zone.

CREATE TABLE public.user_table (
    id_user bigserial NOT NULL,
    email varchar(80) NOT NULL,
    password varchar(80),
    data_register timestamptz DEFAULT now() NOT NULL,
    confirmed boolean DEFAULT false NOT NULL,
    id_group bigint,
    superuser boolean NOT NULL
) WITH (oids = false);

CREATE TABLE public.auto_table (
    id_group bigint NOT NULL,
    id_auto serial NOT NULL,
    registration_number varchar(12) NOT NULL,
    chassis_series varchar(120),
    date_register timestamptz DEFAULT now() NOT NULL,
    managed varchar(120),
    warranty_expiration_date date,
    days_before_warranty_expiration_date integer,
    lease_expiration_date date,
    days_before_lease_expiration_date integer,
    sent_warranty boolean DEFAULT false NOT NULL,
    sent_lease boolean DEFAULT false NOT NULL,
    guser varchar(80)
) WITH (oids = false);

CREATE TABLE public.inspection_table (
    id_auto bigint NOT NULL,
    id_inspection bigserial NOT NULL,
    date_inspection date,
    days_before_inspection_expiration_date integer,
    date_change timestamptz DEFAULT now() NOT NULL,
    sent boolean DEFAULT false NOT NULL,
    guser varchar(80)
) WITH (oids = false);

CREATE TABLE public.vignette_table (
    id_auto bigint NOT NULL,
    id_vignette bigserial NOT NULL,
    date_vignette date,
    days_before_vignette_expiration_date integer,
    date_change timestamptz DEFAULT now() NOT NULL,
    sent boolean DEFAULT false NOT NULL,
    guser varchar(80)
) WITH (oids = false);

CREATE TABLE public.insurance_table (
    id_auto bigint NOT NULL,
    id_insurance bigserial NOT NULL,
    date_insurance date,
    days_before_insurance_expiration_date integer,
    date_change timestamptz DEFAULT now() NOT NULL,
    broker varchar(80),
    phone varchar(20),
    insurer varchar(80),
    sent boolean DEFAULT false NOT NULL,
    guser varchar(80)
) WITH (oids = false);

CREATE TABLE public.casco_table (
    id_auto bigint NOT NULL,
    id_casco bigserial NOT NULL,
    date_casco date,
    days_before_casco_expiration_date integer,
    date_change timestamptz DEFAULT now() NOT NULL,
    broker varchar(80),
    phone varchar(20),
    insurer varchar(80),
    sent boolean DEFAULT false NOT NULL,
    guser varchar(80)
) WITH (oids = false);

CREATE TABLE public.accessory_table (
    id_auto bigint NOT NULL,
    id_accessory bigserial NOT NULL,
    date_extinguisher date,
    days_before_expiration_extinguisher integer,
    date_kit date,
    days_before_expiration_kit integer,
    date_change timestamptz DEFAULT now() NOT NULL,
    sent_extinguisher boolean DEFAULT false NOT NULL,
    sent_kit boolean DEFAULT false NOT NULL,
    guser varchar(80)
) WITH (oids = false);

CREATE TABLE public.group_table (
    id_group bigserial NOT NULL,
    group_date date DEFAULT now() NOT NULL
) WITH (oids = false);
